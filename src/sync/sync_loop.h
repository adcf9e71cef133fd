// The store's loop: a thread that runs one synchronisation each time the
// flush interval passes or requestSync asks. Requests not taken yet fold into
// one pass.
//
// Contract: the loop's lock guards only the request and the stop flag and is
// never held while a pass runs, so a pass may call back into the store,
// stop() included (the loop then ends after that pass, detached). stop()
// from any other thread waits for the pass in progress and joins the thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/thread_annotations.h"

namespace cartly {

class SyncLoop {
 public:
  // Starts the thread, which calls `pass` every `interval` or on request.
  SyncLoop(std::chrono::nanoseconds interval, std::function<void()> pass);
  ~SyncLoop();  // stop()
  SyncLoop(const SyncLoop&) = delete;
  SyncLoop& operator=(const SyncLoop&) = delete;

  // Asks for a pass and returns at once; after askStop, nothing happens.
  void request() EXCLUDES(mutex_);
  // No pass starts after this; one in progress runs on.
  void askStop() EXCLUDES(mutex_);
  // askStop(), then waits for the pass in progress and joins the thread
  // (called from a pass, the thread is let go to end after it).
  void stop() EXCLUDES(mutex_, joinMutex_);

 private:
  void run() EXCLUDES(mutex_);

  const std::chrono::nanoseconds interval_;
  const std::function<void()> pass_;

  // Taken alone.
  Mutex mutex_;
  CondVar wake_;
  bool requested_ GUARDED_BY(mutex_) = false;  // a request waits for the loop
  bool stopping_ GUARDED_BY(mutex_) = false;

  // Serialises joining the thread; before the locks a pass takes.
  Mutex joinMutex_;
  std::thread thread_;  // set before anyone else can see the loop, then joined under joinMutex_
  std::thread::id threadId_;  // set once before anyone else can see the loop
};

}  // namespace cartly
