// The test support of testing/: the log capture gives the logger back on
// every way out, the temporary directory goes with everything in it, and the
// list shorthand reads what the tests write.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "testing/list_shorthand.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace cartly::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Captures stack: a live inner one takes the lines, so "two" never reaches the outer one, and the
// end of the inner block lets "three" reach it again.
TEST(LogCaptureTest, NestedCapturesHandTheLogBack) {
  LogCapture outer;
  logf("one");
  {
    LogCapture inner;
    logf("two");
    EXPECT_THAT(inner.texts(), ElementsAre("two"));
  }
  logf("three");
  EXPECT_THAT(outer.texts(), ElementsAre("one", "three"));
  EXPECT_EQ(outer.lines().size(), 2u);
  // A stored line is the message with something and a space before it and a newline after it,
  // while texts() gives the message alone.
  EXPECT_TRUE(outer.lines()[0].ends_with(" one\n")) << outer.lines()[0];
  EXPECT_EQ(outer.all(), outer.lines()[0] + outer.lines()[1]);
  outer.clear();
  EXPECT_THAT(outer.lines(), IsEmpty());
}

// The middle capture sits in a unique_ptr so that it can end before the newer one, which plain
// locals, destroyed in reverse order, could not do.
TEST(LogCaptureTest, AnOuterCaptureEndingFirstLeavesTheInnerOneCollecting) {
  LogCapture outermost;
  auto outer = std::make_unique<LogCapture>();
  LogCapture inner;
  outer.reset();
  logf("to the inner one");
  EXPECT_THAT(inner.texts(), ElementsAre("to the inner one"));
  EXPECT_THAT(outermost.lines(), IsEmpty());
}

// Ends by a fatal failure while its capture is live.
void failWhileCapturing() {
  // ASSERT_TRUE returns from this function at once, so only the capture's destructor can give the
  // log back.
  LogCapture doomed;
  ASSERT_TRUE(false) << "meant to fail";
}

TEST(LogCaptureTest, AFailedAssertionRestoresTheLog) {
  LogCapture outer;
  // The macro runs its statement where the test's locals can't be reached, hence the free
  // function. It also keeps the expected failure from failing this test.
  EXPECT_FATAL_FAILURE(failWhileCapturing(), "meant to fail");
  logf("after");
  EXPECT_THAT(outer.texts(), ElementsAre("after"));
}

TEST(LogCaptureTest, CollectsFromSeveralThreads) {
  LogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) logf("line {}", i);
    });
  }
  // Joining first means all 4 * 100 lines are logged before they are counted.
  for (auto& t : threads) t.join();
  EXPECT_EQ(log.lines().size(), 400u);
}

TEST(TempDirTest, MakesADirectoryAndRemovesEverythingInIt) {
  // Declared outside the block so that the path can still be checked once its owner is gone.
  fs::path kept;
  {
    TempDir dir("cartly-support-");
    kept = dir.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(kept.is_absolute());
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(kept.filename().string().starts_with("cartly-support-")) << kept;
    fs::create_directories(kept / "a" / "b");
    std::ofstream(kept / "a" / "b" / "f") << "x";
    // Taken away permissions do not keep it.
    fs::permissions(kept / "a" / "b", fs::perms::none);
    // Without write permission on a, an ordinary user can't remove b from it, and b can't even be
    // listed, so removal must first restore both.
    fs::permissions(kept / "a", fs::perms::owner_read | fs::perms::owner_exec);
    // The same prefix gives a different directory; this temporary one ends with the statement.
    EXPECT_NE(TempDir("cartly-support-").path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDirTest, AMoveHandsOverTheDirectory) {
  TempDir first("cartly-support-");
  const fs::path path = first.path();
  TempDir second = std::move(first);
  // The moved-from object is read on purpose: its empty path shows it no longer holds the
  // directory.
  EXPECT_TRUE(first.path().empty());
  EXPECT_EQ(second.path(), path);

  TempDir third("cartly-support-");
  const fs::path replaced = third.path();
  // Assigning over a live TempDir removes the directory it held, then takes the other's.
  third = std::move(second);
  EXPECT_FALSE(fs::exists(replaced));
  EXPECT_EQ(third.path(), path);
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(ListShorthandTest, ReadsTicksAndQuantities) {
  const struct {
    const char* shorthand;
    Item want;
  } cases[] = {
      {"Eggs", {"", "Eggs", 1, false}},
      {"+Eggs", {"", "Eggs", 1, true}},
      {"Eggs*12", {"", "Eggs", 12, false}},
      {"+Oat milk*2", {"", "Oat milk", 2, true}},
      {"", {"", "", 1, false}},
      {"+", {"", "", 1, true}},
  };
  // "+Oat milk*2" reads as ticked, text "Oat milk", quantity 2; without a star the quantity is 1,
  // even for empty text.
  for (const auto& c : cases) EXPECT_EQ(item(c.shorthand), c.want) << c.shorthand;

  const List list = makeList("Groceries", {"Milk", "+Eggs"}, 3);
  EXPECT_EQ(list.name, "Groceries");
  EXPECT_EQ(list.group, "");
  EXPECT_EQ(list.id, 3);
  EXPECT_THAT(texts(list), ElementsAre("Milk", "+Eggs"));
  // A list made without an id gets -1.
  EXPECT_EQ(makeList("New", {}).id, -1);
}

}  // namespace
}  // namespace cartly::testing
