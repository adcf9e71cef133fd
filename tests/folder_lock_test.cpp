// The database folder's lock: one holder at a time, waited for up to a
// bound, and let go when its holder goes.
#include "base/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "testing/temp_dir.h"

namespace cartly {
namespace {

using namespace std::chrono_literals;

TEST(FolderLock, OneHolderAtATimeAndAWaitThatEndsWhenItLetsGo) {
  testing::TempDir tmp{"folder-lock-"};
  const std::string dir = tmp.path().string();
  auto first = FolderLock::take(dir, 0ms);
  ASSERT_TRUE(first) << first.error().message();

  auto busy = FolderLock::take(dir, 20ms);
  ASSERT_FALSE(busy);
  EXPECT_NE(detailOf<FolderBusy>(busy.error()), nullptr);

  // A waiter gets the lock once the holder lets go.
  auto waiter = std::async(std::launch::async, [&] { return FolderLock::take(dir, 10s); });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout) << "took a held lock";
  *first = FolderLock();
  auto second = waiter.get();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->held());
}

TEST(FolderLock, AFolderThatIsNotThereIsAnErrorOfItsOwn) {
  testing::TempDir tmp{"folder-lock-"};
  auto lock = FolderLock::take((tmp.path() / "missing").string(), 0ms);
  ASSERT_FALSE(lock);
  EXPECT_EQ(detailOf<FolderBusy>(lock.error()), nullptr);
}

}  // namespace
}  // namespace cartly
