/*
 * One worker thread sleeps until a flag is set, then runs the callback with the mutex released, so
 * callers of request() never wait for it.
 */
#include "gui/flushrequester.h"

namespace cartly {

FlushRequester::FlushRequester(std::function<void()> request)
    : request_(std::move(request)), thread_([this] { run(); }) {}

FlushRequester::~FlushRequester() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void FlushRequester::request() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_all();
}

void FlushRequester::drain() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return stop_ || (!pending_ && !busy_); });
}

void FlushRequester::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || pending_; });
    if (stop_) break;
    // Cleared under the same lock that sets busy_, so drain() cannot slip between the two. Three
    // requests during a hand-over set it again and cause one more.
    pending_ = false;
    busy_ = true;
    lock.unlock();
    request_();
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
  busy_ = false;
  cv_.notify_all();
}

}  // namespace cartly
