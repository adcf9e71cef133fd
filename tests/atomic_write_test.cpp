// Replacing a file whole through the file-system seam: the calls it makes, in
// order, and what a failure at each of them leaves behind.
#include "base/atomic_write.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_files.h"
#include "testing/fault_fs.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

using ::testing::ElementsAre;

class AtomicWriteTest : public ::testing::Test {
 protected:
  // Replaces the target with "new" through fs_, noting the step the words
  // were asked for.
  Status replace() {
    failure_.reset();
    return writeFileAtomically(fs_, temp_, target_, dir_.path().string(), "new",
                               [this](const ReplaceFailure& failure) {
                                 failure_ = failure;
                                 return Error("failed");
                               });
  }

  testing::TempDir dir_{"atomicwrite-"};
  std::string temp_ = (dir_.path() / ".tmp-1").string();
  std::string target_ = (dir_.path() / "file").string();
  FaultFS fs_;
  std::optional<ReplaceFailure> failure_;
};

TEST_F(AtomicWriteTest, FlushesTheTemporaryBeforeItsRenameAndTheFolderAfter) {
  testfiles::writeFile(target_, "old");
  fs_.arm(0, FaultFS::Mode::kFail);
  Status st = replace();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_THAT(fs_.calls(),
              ElementsAre("create " + temp_, "write " + temp_, "fsync " + temp_,
                          "rename " + temp_ + " " + target_, "fsync " + dir_.path().string()));
  EXPECT_EQ(testfiles::readFile(target_), "new");
  EXPECT_FALSE(std::filesystem::exists(temp_));
}

// Up to the rename the old file stays and the temporary goes; after it the
// new file is in place and the failure is still reported. Either way the
// caller's words get the step that failed and its errno.
TEST_F(AtomicWriteTest, AFailureAtEachCallLeavesTheOldFileOrTheNewOne) {
  struct {
    long call;
    ReplaceStep step;
    const char* left;
  } cases[] = {
      {1, ReplaceStep::kCreate, "old"},      {2, ReplaceStep::kWrite, "old"},
      {3, ReplaceStep::kFlush, "old"},       {4, ReplaceStep::kRename, "old"},
      {5, ReplaceStep::kFlushFolder, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    testfiles::writeFile(target_, "old");
    fs_.arm(c.call, FaultFS::Mode::kFail, ENOSPC);
    Status st = replace();
    ASSERT_FALSE(st);
    ASSERT_TRUE(failure_);
    EXPECT_EQ(failure_->step, c.step);
    EXPECT_EQ(failure_->err, ENOSPC);
    EXPECT_EQ(testfiles::readFile(target_), c.left);
    EXPECT_FALSE(std::filesystem::exists(temp_));
  }
}

}  // namespace
}  // namespace cartly
