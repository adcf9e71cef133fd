#include "sync/sync_loop.h"

#include <utility>

namespace cartly {

SyncLoop::SyncLoop(std::chrono::nanoseconds interval, std::function<void()> pass)
    : interval_(interval), pass_(std::move(pass)) {
  // The thread starts by taking mutex_, so it sees threadId_ set.
  MutexLock lock(mutex_);
  thread_ = std::thread([this] { run(); });
  threadId_ = thread_.get_id();
}

SyncLoop::~SyncLoop() {
  stop();
}

void SyncLoop::run() {
  MutexLock lock(mutex_);
  while (true) {
    const auto deadline = std::chrono::steady_clock::now() + interval_;
    const bool asked = wake_.waitUntil(mutex_, deadline,
                                       [&]() REQUIRES(mutex_) { return stopping_ || requested_; });
    if (stopping_) break;
    if (asked) requested_ = false;  // this pass answers every request made so far
    lock.unlock();
    pass_();
    lock.lock();
  }
}

void SyncLoop::request() {
  {
    MutexLock lock(mutex_);
    if (stopping_) return;
    requested_ = true;
  }
  wake_.notifyAll();
}

void SyncLoop::askStop() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notifyAll();
}

void SyncLoop::stop() {
  askStop();
  MutexLock join(joinMutex_);
  if (!thread_.joinable()) return;
  if (std::this_thread::get_id() == threadId_) {
    thread_.detach();  // called from a pass: the loop ends after it
  } else {
    thread_.join();
  }
}

}  // namespace cartly
