// The flush-request hand-over thread: requests fold while one is handed
// over, none is lost, and the destructor ends cleanly under load.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/flushrequester.h"

namespace cartly {
namespace {

TEST(FlushRequesterTest, RequestsDuringAHandOverFoldIntoOne) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int calls = 0;
  FlushRequester requester([&] {
    std::unique_lock lock(mu);
    ++calls;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });

  requester.request();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls == 1; }));
  }
  // The first hand-over is blocked (a busy loop); these three fold.
  requester.request();
  requester.request();
  requester.request();
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  requester.drain();
  std::lock_guard lock(mu);
  EXPECT_EQ(calls, 2);
}

TEST(FlushRequesterTest, RequestReturnsWhileAHandOverBlocks) {
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  {
    FlushRequester requester([&] {
      ++calls;
      while (!release) std::this_thread::yield();
    });
    requester.request();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(calls.load(), 1);
    requester.request();  // must not wait for the blocked one
    release = true;
  }  // the destructor joins after the running hand-over ends
  EXPECT_GE(calls.load(), 1);
}

// Many threads request at once while hand-overs run: every request is
// followed by a hand-over that started after it.
TEST(FlushRequesterTest, StressNoRequestIsLost) {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  FlushRequester requester([&] {
    ++started;
    std::this_thread::yield();
    ++finished;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const int before = started.load();
        requester.request();
        if (i % 50 == 0) {
          requester.drain();
          EXPECT_GT(started.load(), before);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  requester.drain();
  EXPECT_EQ(started.load(), finished.load());
  EXPECT_GE(started.load(), 1);
}

TEST(FlushRequesterTest, StressDestroyWhileRequesting) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> calls{0};
    auto requester = std::make_unique<FlushRequester>([&] { ++calls; });
    std::thread t([&] {
      for (int i = 0; i < 20; ++i) requester->request();
    });
    t.join();
    requester.reset();
  }
}

}  // namespace
}  // namespace cartly
