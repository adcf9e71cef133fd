// The store's local copies and what it knows about them: every step that
// changes "cache", "original" or the queue on the user's behalf or a
// synchronisation's, and the bookkeeping those steps share.
//
// Contract: one lock (the state lock) is held around each step here,
// database writes and their flushes included, and never across a server
// call; callers hold no lock of this part. Any thread calls in: the store's
// writer and savers, the synchronising thread, a poll's thread and the
// window's. A step that fails leaves what it stored before the failure and
// says so.
//
// Window bases: the window edits the copies it last showed. Where a
// synchronisation or a poll moved a list's "original" past the copy the
// window shows, the server-side copy that window copy came from is kept as
// the list's base, and the window's next save of the list is measured against
// it, so that the edit never undoes what moved. A base is dropped when the
// window shows the list afresh (lists(), or showing() of the lists a poll or
// a synchronisation brought) or saves it. lists() may drop every base, as the
// window then shows every list as read. showing() drops only the bases of the
// lists it shows: every other list keeps its base, and that base is right.
// A list a synchronisation's report leaves out has the same copy in "cache"
// after the round as before it; its base is either that copy (put there by
// the round, and equal to the new "original", so measuring against either
// is one) or an older server-side copy the window still shows, put there
// before and kept by the round. Dropping the latter would measure the
// window's next save of that older copy against the newer "original", and
// the change sent would undo what moved between the two.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "lists/lists.h"
#include "sync/client.h"
#include "sync/db.h"
#include "sync/outcomes.h"

namespace cartly {

class LocalState {
 public:
  // `queued` is where refreshQueued puts the queue's length.
  LocalState(std::shared_ptr<Db> db, std::atomic<size_t>& queued);
  LocalState(const LocalState&) = delete;
  LocalState& operator=(const LocalState&) = delete;

  // The state lock, named here only so that other parts can declare their
  // locks' order against it; only this part takes it.
  Mutex& stateLock() RETURN_CAPABILITY(mutex_) { return mutex_; }

  Db& db() { return *db_; }

  // The local step of a user's save: gives the list its identity, stores it
  // and its original, and queues the pair. `saved`, when given, receives the
  // list as stored.
  Status save(const List& list, List* saved) EXCLUDES(mutex_);
  // Reads the queue's length into the counter given when built.
  void refreshQueued();
  // The number of saves so far: a synchronisation or a poll that sees it
  // move keeps the local collections instead of replacing them.
  uint64_t saves() EXCLUDES(mutex_);
  // The revision: bumped by every change of the local copies.
  uint64_t revision() EXCLUDES(mutex_);

  // Every list of "cache", for the window, which then shows them: every
  // window base goes.
  std::vector<List> listsForWindow() EXCLUDES(mutex_);
  // The window is about to show the lists of `keys` as they stood at
  // `revision`: true (and their bases go) unless anything changed since.
  bool showing(uint64_t revision, const std::vector<std::string>& keys) EXCLUDES(mutex_);
  // The same without waiting: false also while another step holds the
  // local state (it is storing something, which moves the revision or is
  // followed by news of its own).
  bool showingWithoutWaiting(uint64_t revision, const std::vector<std::string>& keys)
      EXCLUDES(mutex_);
  // The window could not take the lists of `keys` (a report or a poll that
  // showing() refused): the next round's report carries them again, changed
  // or not, so the window never keeps a copy older than the store's.
  void oweToWindow(const std::vector<std::string>& keys) EXCLUDES(owedMutex_);

  // --- A synchronisation's local steps, on the synchronising thread, one
  // round at a time.

  // Starts recording each list's copy in "cache" before the round first
  // changes it, for the round's report.
  void beginRound() EXCLUDES(mutex_);
  // The ID this store's earlier creation of list `key` was given.
  std::optional<int64_t> createdId(const std::string& key) EXCLUDES(mutex_);
  // List `key` was created on the server as `id` (or found there, made by a
  // creation whose answer was lost): the stored copies that have no ID yet
  // take it, and a later save of the new list goes to it.
  void noteCreated(const std::string& key, int64_t id) EXCLUDES(mutex_);
  // List `key` was created afresh as `to`, its ID `from` having gone to
  // another list on the server.
  void noteRecreated(const std::string& key, int64_t from, int64_t to) EXCLUDES(mutex_);
  // List `key`, last known as `id`, is gone from the server: a save of it
  // must create it anew.
  void forgetCreated(const std::string& key, int64_t id) EXCLUDES(mutex_);
  // The change `local` of list `key` reached the server as `merged`: both
  // copies become `merged`, unless the user saved again meanwhile, whose
  // save is kept and measured against `local` from then on.
  void storeSent(const std::string& key, const List& local, const List& merged, int64_t id)
      EXCLUDES(mutex_);
  // Puts the server's `lists` in place of both collections (the lists of
  // `skipped` keep their copies here), unless a save landed since
  // `savesAtStart`, which keeps them as they are.
  Status replaceAll(const std::vector<List>& lists, const std::vector<SkippedList>& skipped,
                    uint64_t savesAtStart) EXCLUDES(mutex_);
  // Ends the round begun by beginRound: what it did to "cache", and the
  // revision it left.
  void endRound(SyncReport& report) EXCLUDES(mutex_, owedMutex_);

  // --- A poll's local step.

  // Puts each of `moved` in place of both copies of its list, unless a save
  // landed since `savesAtStart`; fills `outcome` (changed lists with items
  // in stored order, the revision, needsSync).
  void storePolled(std::vector<List>& moved, uint64_t savesAtStart, PollOutcome& outcome)
      EXCLUDES(mutex_);

 private:
  bool fromCurrentServer() REQUIRES(mutex_);
  // Before the round first changes list `key` in "cache": `copy` is what
  // "cache" held then.
  void noteBefore(const std::string& key, const std::optional<List>& copy) REQUIRES(mutex_);
  void moveId(const std::string& key, int64_t from, int64_t to) REQUIRES(mutex_);
  void adoptId(const std::string& key, int64_t id) REQUIRES(mutex_);
  void storeMerged(Collection collection, const List& list) REQUIRES(mutex_);

  const std::shared_ptr<Db> db_;
  std::atomic<size_t>& queued_;

  // Before the database's own locks.
  Mutex mutex_;
  // Bumped by every save.
  uint64_t saves_ GUARDED_BY(mutex_) = 0;
  // Bumped by every change of the local copies: saves, and what
  // synchronisations and polls store.
  uint64_t revision_ GUARDED_BY(mutex_) = 0;
  // Lists this store created on the server, by key, with the ID the server
  // gave them: a later save of the same new list must not create it again.
  std::map<std::string, int64_t> created_ GUARDED_BY(mutex_);
  // The window bases by key (see the contract above).
  std::map<std::string, List> windowBases_ GUARDED_BY(mutex_);
  // Whether the lists come from a current Mealie server (their lists carry
  // details): read from the database at the first need, then set by every
  // synchronisation that read lists.
  std::optional<bool> currentServer_ GUARDED_BY(mutex_);

  // The running round's record: each list's "cache" copy before the round
  // first changed it (none: "cache" didn't hold it), and, once the round
  // replaced the collections, what changed and went.
  std::map<std::string, std::optional<List>> roundBefore_ GUARDED_BY(mutex_);
  bool roundReplaced_ GUARDED_BY(mutex_) = false;
  std::vector<List> roundChanged_ GUARDED_BY(mutex_);
  std::vector<std::string> roundRemoved_ GUARDED_BY(mutex_);
  // See oweToWindow; taken alone, before mutex_ or without it.
  Mutex owedMutex_;
  std::set<std::string> owed_ GUARDED_BY(owedMutex_);
};

}  // namespace cartly
