// Where a round runs: one synchronisation of the store. It stores every
// waiting save, walks the upload queue sending each change (merged into the
// server's copy of its list, the list created first where it is new here),
// reads every list and puts them in place of the local copies, and tells
// what happened: the outcome, the lists gone from the server with changes
// the server never got, and what the round did to the local copies.
//
// Contract: the round lock lets one round (or poll, see Poller) run at a
// time; it is held across the server calls, and the local steps take the
// state lock (LocalState) inside it, never across a server call. The client
// in place is read under its own lock at each call. The listeners run on the
// synchronising thread with no lock of this part held. A change the server
// refused for good is dropped with a log line; a transient failure ends the
// walk, the change staying queued.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "lists/lists.h"
#include "sync/client.h"
#include "sync/local_state.h"
#include "sync/outcomes.h"
#include "sync/saver.h"

namespace cartly {

class Synchroniser {
 public:
  using Listener = std::function<void(const Status&)>;
  using GoneListener = std::function<void(const List& lastCopy, const std::vector<Item>& unsent)>;
  using ReportListener = std::function<void(const SyncReport&)>;

  // `online` says whether rounds talk to the server at all.
  Synchroniser(LocalState& local, Saver& saver, std::shared_ptr<Client> client,
               const std::atomic<bool>& online);
  Synchroniser(const Synchroniser&) = delete;
  Synchroniser& operator=(const Synchroniser&) = delete;

  // Mutex& for the other parts' lock order only.
  Mutex& roundLock() RETURN_CAPABILITY(roundMutex_) { return roundMutex_; }

  // Runs one round on the calling thread, after any running one ends, and
  // gives its outcome (success at once while offline, telling no one).
  Status run() EXCLUDES(roundMutex_, clientMutex_, listenerMutex_);

  // For a poll: takes the round lock unless a round holds it.
  bool tryBegin() TRY_ACQUIRE(true, roundMutex_) { return roundMutex_.try_lock(); }
  void end() RELEASE(roundMutex_) { roundMutex_.unlock(); }

  // The client in place; each server call uses the one in place then.
  std::shared_ptr<Client> client() EXCLUDES(clientMutex_);
  void setClient(std::shared_ptr<Client> client) EXCLUDES(clientMutex_);

  void setListener(Listener listener) EXCLUDES(listenerMutex_);
  void setGoneListener(GoneListener listener) EXCLUDES(listenerMutex_);
  void setReportListener(ReportListener listener) EXCLUDES(listenerMutex_);

 private:
  Status steps(uint64_t savesAtStart, SyncReport& report) REQUIRES(roundMutex_);
  // Sends one queued change; see Db::Sender.
  Status saveUpstream(List local, List original, bool mayHaveLanded) REQUIRES(roundMutex_);
  // Whether a complete read of the server's lists shows that list `id` (of
  // `local`'s identity) is not there: the only evidence a change is dropped
  // on. A read that fails is an error.
  Result<bool> goneFromServer(Client& server, const List& local, int64_t id);
  // The ID of a list named `name` that the server holds, if any: a creation
  // of a 0.5 list that may have landed before is not made again.
  Result<std::optional<int64_t>> createdBefore(Client& server, const std::string& name);
  // Creates list `name` on `server`, with `marker` when it has one: none
  // (after a log line) when the server refused it for good, an error when it
  // may take it later.
  Result<std::optional<List>> createUpstream(Client& server, const std::string& name,
                                             const std::string& marker);
  // A queued change of `local` found its list gone from the server.
  void noteGone(const List& local, const List& original) REQUIRES(roundMutex_);

  LocalState& local_;
  Saver& saver_;
  const std::atomic<bool>& online_;

  Mutex roundMutex_ ACQUIRED_BEFORE(clientMutex_, saver_.writeLock(), saver_.pendingLock(),
                                    local_.stateLock());
  // The changes of the running round whose list is gone, by key: the first
  // change's original and the last change's list.
  std::map<std::string, std::pair<List, List>> gone_ GUARDED_BY(roundMutex_);

  // Taken alone.
  Mutex clientMutex_;
  std::shared_ptr<Client> client_ GUARDED_BY(clientMutex_);

  // Taken alone.
  Mutex listenerMutex_;
  Listener listener_ GUARDED_BY(listenerMutex_);
  GoneListener goneListener_ GUARDED_BY(listenerMutex_);
  ReportListener reportListener_ GUARDED_BY(listenerMutex_);
};

}  // namespace cartly
