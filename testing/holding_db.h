// A memory database whose queue() can be held until let go, as a write the
// store's writer has in hand; it records the cache keys queued, in order,
// and can fail them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "sync/volatile_memory_db.h"

namespace cartly {

class HoldingDb : public VolatileMemoryDb {
 public:
  HoldingDb() : VolatileMemoryDb("cartly-db") {}

  Status queue(const std::string& cacheKey, const std::string& originalKey) override {
    {
      std::unique_lock lock(mu_);
      ++arrived_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !held_; });
      if (failing) return fail(Error("disk full"));
      order_.push_back(cacheKey);
    }
    return VolatileMemoryDb::queue(cacheKey, originalKey);
  }
  // Each queue() from now on waits for letGo().
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void letGo() {
    std::lock_guard lock(mu_);
    held_ = false;
    cv_.notify_all();
  }
  // Whether `n` queue() calls have come, held or not, within 10 s.
  bool waitArrived(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n; });
  }
  std::vector<std::string> queuedOrder() {
    std::lock_guard lock(mu_);
    return order_;
  }

  // queue() fails from now on.
  std::atomic<bool> failing{false};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int arrived_ = 0;
  std::vector<std::string> order_;
};

}  // namespace cartly
