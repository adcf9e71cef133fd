// Where a save goes: the store's write-behind. A save asked by saveLater
// waits in the pending queue, oldest first, and is stored (LocalState::save)
// by whoever holds the write lock: the writer thread, or a synchronisation,
// a save or the store's end that stores every waiting save before it goes
// on. So the saves land in the order asked. A save of the list whose save is
// the last one waiting takes that one's place: the queue then holds one
// entry for both, which is what the server would get of the two anyway.
//
// Contract: the write lock is held while a save is stored, the pending lock
// only around the queue itself; neither is held while the save listener
// runs, as it may take locks of its own that its owner holds while it asks
// for saves. The writer thread (started when built with writeBehind, joined
// by stop) tells each save it stored, failed or not, to the listener. A
// failed save is not stored and is logged.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "lists/lists.h"
#include "sync/local_state.h"
#include "sync/outcomes.h"

namespace cartly {

class Saver {
 public:
  using SaveListener = std::function<void(const SaveReport&)>;

  // Without `writeBehind`, saveLater saves at once and no thread is started.
  Saver(LocalState& local, bool writeBehind);
  ~Saver();  // stop()
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  // The locks, named so that other parts can declare their order against
  // them.
  Mutex& writeLock() RETURN_CAPABILITY(writeMutex_) { return writeMutex_; }
  Mutex& pendingLock() RETURN_CAPABILITY(pendingMutex_) { return pendingMutex_; }

  // Stores every waiting save, then `list`, on the calling thread.
  Status save(const List& list, List* saved) EXCLUDES(writeMutex_, pendingMutex_);
  // Leaves `list`'s save to the writer; see the contract above. After stop,
  // or without writeBehind, saves at once and gives the outcome.
  Status saveLater(const List& list) EXCLUDES(writeMutex_, pendingMutex_);
  // The saves waiting or being stored.
  size_t pendingCount() EXCLUDES(pendingMutex_);
  // Whether any save asked by saveLater is still on its way to the disk.
  bool busy() EXCLUDES(pendingMutex_);
  // Stores every save waiting when called, and those asked meanwhile.
  void drain() EXCLUDES(writeMutex_, pendingMutex_);
  // Ends the writer once it stored what waits, joins it (unless called on
  // it), and stores whatever was asked meanwhile. Saves asked afterwards
  // are stored by their callers.
  void stop() EXCLUDES(writeMutex_, pendingMutex_, joinMutex_);
  // Told on the writer thread after each save it stored; unset: failures
  // are logged only.
  void setListener(SaveListener listener) EXCLUDES(listenerMutex_);

  // Runs `read` with no waiting save stored meanwhile, and gives the saves
  // waiting or being stored when it ran, oldest first.
  std::vector<std::shared_ptr<const List>> waitingDuring(const std::function<void()>& read)
      EXCLUDES(pendingMutex_);
  // False while a save is on its way to the disk; otherwise what `then`
  // gives, with no save asked meanwhile.
  bool ifIdle(const std::function<bool()>& then) EXCLUDES(pendingMutex_);

 private:
  // Stores the oldest waiting save; none when nothing waits. Its report is
  // told by the caller once writeMutex_ is let go (tell).
  std::optional<SaveReport> writeOne() REQUIRES(writeMutex_) EXCLUDES(pendingMutex_);
  void tell(const std::vector<SaveReport>& reports) EXCLUDES(writeMutex_, listenerMutex_);
  void run() EXCLUDES(writeMutex_, pendingMutex_);

  LocalState& local_;
  const bool writeBehind_;

  Mutex writeMutex_ ACQUIRED_BEFORE(pendingMutex_, local_.stateLock());
  Mutex pendingMutex_ ACQUIRED_BEFORE(local_.stateLock());
  CondVar pendingChanged_;
  std::deque<std::shared_ptr<const List>> pending_ GUARDED_BY(pendingMutex_);
  // The save taken from pending_ and not stored yet.
  std::shared_ptr<const List> writing_ GUARDED_BY(pendingMutex_);
  bool stopping_ GUARDED_BY(pendingMutex_) = false;

  // Taken alone.
  Mutex listenerMutex_;
  SaveListener listener_ GUARDED_BY(listenerMutex_);

  // Serialises joining the writer.
  Mutex joinMutex_;
  std::thread writer_;  // started by the constructor when writeBehind_, joined by stop
};

}  // namespace cartly
