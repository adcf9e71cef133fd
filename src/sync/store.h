// The list store: joins a local database and a server client. Saves land in
// the database and its upload queue at once; a loop thread owned by the store
// flushes the queue on a timer or on request, merging each change into the
// server's copy, then refetches every list.
//
// The store only owns and wires its parts, each with its own locks and
// contract: the local copies and their bookkeeping (local_state.h), the
// write-behind of saves (saver.h), one synchronisation (synchroniser.h), the
// light poll (poller.h), the loop (sync_loop.h), and the identity given to
// new lists and items (identity.h). Their locks are taken in this order: a
// round's (the synchroniser's), then the saver's write lock, then its
// pending lock, then the state lock, then the database's own; the client's,
// the listeners' and the loop's are taken alone. Clang checks the order
// where the parts declare it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"
#include "sync/client.h"
#include "sync/db.h"
#include "sync/outcomes.h"

namespace cartly {

struct StoreOptions {
  // The time between timed synchronisations of the loop.
  std::chrono::nanoseconds flushInterval = std::chrono::seconds(30);
  // Whether saveLater leaves the save to the store's writer thread (the
  // window, whose thread must not wait for the disk) or saves at once.
  bool writeBehind = false;
};

class Store {
 public:
  // Told the outcome of every synchronisation that ran while online, on the
  // thread that ran it.
  using Listener = std::function<void(const Status&)>;
  // Told, once per synchronisation and list, that a queued change was dropped
  // because its list no longer exists on the server: the list as last saved
  // here and its items the server never got (added or changed here; never
  // empty). Called on the synchronising thread, before the Listener.
  using GoneListener = std::function<void(const List& lastCopy, const std::vector<Item>& unsent)>;
  // Told what each synchronisation that ran while online did to the local
  // copies (SyncReport), on the synchronising thread, right after the
  // Listener.
  using ReportListener = std::function<void(const SyncReport&)>;

  ~Store();  // calls bye()
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Records a user's change of one list: its original, the list itself and a
  // queue entry. Never waits for the network and does not wake the loop. A
  // new list of a current server, and each new item in a list of one, is
  // given its identity first (see ListDetails, ItemDetails); `saved`, when
  // given, receives the list as stored, whose listKey is the list's key from
  // then on.
  // Saves asked by saveLater and not yet stored go first.
  Status save(const List& list, List* saved = nullptr);
  // The same save of a list that already has its identity (a new item of a
  // current server's list its id), without waiting for it: with writeBehind
  // the store's writer thread stores it after every save asked before, one
  // at a time in the order asked (a save of the list whose save is the last
  // still waiting takes that one's place: the queue then holds one entry for
  // both, which is what the server would see of the two anyway), and its
  // outcome goes to the SaveListener; otherwise it saves at once and gives
  // the outcome. A synchronisation stores every waiting save before it reads
  // the queue, and bye() stores them before it returns.
  Status saveLater(const List& list);
  // The saves asked by saveLater and not stored yet. Cheap; any thread.
  size_t savesPending();
  // Returns once every save asked by saveLater before the call is stored.
  void waitForSaves();
  // The length of the upload queue as last read: after each save and each
  // synchronisation, or when the store was made. Cheap; any thread.
  size_t queuedLength() const { return queued_.load(); }
  // Reads the queue's length again, for a change of the queue made past
  // the store (a change set aside queued again).
  void recountQueue();
  // Runs one synchronisation on the calling thread, after any running one
  // ends, and gives its result (success at once while offline).
  Status syncNow();
  // A light look at the server on the calling thread: asks the client which
  // lists moved since it last read them and, while no change waits in the
  // queue or on its way to it (saveLater), puts the server's copy of each in
  // place of both local copies, as
  // a synchronisation would. A window still showing the copy it replaced
  // saves against that copy, so no edit made from it undoes what moved.
  // Does nothing while offline, and gives `busy` at once while a
  // synchronisation runs. A failed read changes nothing here.
  Result<PollOutcome> poll();
  // The window is about to show the lists `outcome` brought: true, and its
  // later saves of them are measured against them, unless anything here
  // changed since that poll or a save asked by saveLater is still on its
  // way (false: the window keeps what it shows).
  bool showing(const PollOutcome& outcome);
  // The same for the lists a synchronisation brought: true, and the
  // window's later saves of the lists of `report` are measured against
  // them, unless anything here changed since the report was made or a save
  // asked by saveLater is still on its way (false: the window keeps what it
  // shows; also while the local copies are being written, as this never
  // waits for the disk). The other lists keep what their saves are measured
  // against, as the window keeps showing them. Either showing(): on false,
  // the next synchronisation's report carries those lists again, as they
  // are then, whether or not that round changes them.
  bool showing(const SyncReport& report);
  // Asks the loop for a synchronisation and returns at once, without waiting
  // for one in progress. Requests the loop has not taken yet fold into one
  // pass; after bye, nothing happens.
  void requestSync();
  // Every list of "cache" by listKey, items sorted into item order; a list
  // with a save still waiting is as that save has it. Reads every list and
  // waits for a save or a synchronisation's step being stored: the window
  // reads the lists once, and after that takes what each synchronisation
  // reports (setReportListener, showing).
  std::map<std::string, List> lists();

  // Whether synchronisations talk to the server at all. False when built;
  // safe from any thread.
  bool isOnline() const { return online_.load(); }
  void setOnline(bool online) { online_.store(online); }

  void setListener(Listener listener);
  void setReportListener(ReportListener listener);
  // Told on the writer thread after each save that saveLater left to it.
  // Unset: failures are logged only.
  using SaveListener = std::function<void(const SaveReport&)>;
  void setSaveListener(SaveListener listener);
  // Without one, such changes are dropped with a log line only.
  void setGoneListener(GoneListener listener);
  // Puts a new client in place; each server call uses the client in place then.
  void setClient(std::shared_ptr<Client> client);
  // Stores every waiting save, stops the loop (after a synchronisation in
  // progress ends) and the writer, and joins them.
  void bye();

 private:
  friend std::shared_ptr<Store> newStore(std::shared_ptr<Client>, std::shared_ptr<Db>,
                                         StoreOptions);
  Store(std::shared_ptr<Client> client, std::shared_ptr<Db> db, StoreOptions options);
  struct Impl;
  // Before impl_: its parts hold references to them.
  std::atomic<bool> online_{false};
  std::atomic<size_t> queued_{0};
  std::unique_ptr<Impl> impl_;
};

// Builds a store over `client` and `db` and starts its loop.
std::shared_ptr<Store> newStore(std::shared_ptr<Client> client, std::shared_ptr<Db> db,
                                StoreOptions options = {});

}  // namespace cartly
