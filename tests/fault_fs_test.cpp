// The fault-injecting file system that both databases' fault tests stand on:
// which calls it counts, what a failure and a stop do, and the power loss a
// stop stands for. A fault it failed to inject would let those tests pass
// without testing anything.
#include "testing/fault_fs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_files.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class FaultFSTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_.path() / name).string(); }
  // Opens through the double; writes `text`; gives the handle.
  int writeNew(const char* name, const std::string& text) {
    int fd = fs_.open(path(name), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << name;
    EXPECT_EQ(fs_.write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return fd;
  }

  testing::TempDir dir_{"faultfs-"};
  FaultFS fs_;
};

TEST_F(FaultFSTest, CountsTheCallsThatChangeWhatIsStored) {
  testfiles::writeFile(path("old"), "kept");
  fs_.arm(0, FaultFS::Mode::kFail);
  // Opening a file that exists, without truncating it, changes nothing.
  int old = fs_.open(path("old"), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(old, 0);
  int fd = writeNew("new", "x");
  ASSERT_EQ(fs_.fsync(fd), 0);
  ASSERT_EQ(fs_.close(fd), 0);
  ASSERT_EQ(fs_.rename(path("new"), path("moved")), 0);
  ASSERT_EQ(fs_.link(path("moved"), path("second")), 0);
  ASSERT_EQ(fs_.unlink(path("second")), 0);
  ASSERT_EQ(fs_.mkdir(path("d"), 0755), 0);
  ASSERT_EQ(fs_.remove(path("d")), 0);
  char buf[4];
  ASSERT_EQ(fs_.pRead(old, buf, sizeof buf, 0), 4);
  ASSERT_EQ(fs_.close(old), 0);

  EXPECT_THAT(fs_.calls(),
              ElementsAre("create " + path("new"), "write " + path("new"), "fsync " + path("new"),
                          "rename " + path("new") + " " + path("moved"),
                          "link " + path("moved") + " " + path("second"),
                          "unlink " + path("second"), "mkdir " + path("d"), "remove " + path("d")));
  EXPECT_EQ(fs_.count(), 8);
  EXPECT_EQ(fs_.count("write"), 1);
  EXPECT_EQ(fs_.count("link"), 1);
}

TEST_F(FaultFSTest, FailsTheArmedCallOnceOrStopsThere) {
  struct {
    FaultFS::Mode mode;
    int err;
    bool laterCallsWork;
  } cases[] = {{FaultFS::Mode::kFail, EIO, true}, {FaultFS::Mode::kStop, ENOSPC, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode == FaultFS::Mode::kFail ? "fail" : "stop");
    fs_.arm(2, c.mode, c.err);
    ASSERT_EQ(fs_.mkdir(path("a"), 0755), 0);
    EXPECT_FALSE(fs_.hit());
    int made = fs_.mkdir(path("b"), 0755);
    int err = errno;
    EXPECT_EQ(made, -1);
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(fs_.hit());
    EXPECT_FALSE(fs::exists(dir_.path() / "b"));
    std::vector<std::string> names;
    EXPECT_EQ(fs_.listDir(dir_.path().string(), names) == 0, c.laterCallsWork)
        << "a call not counted";
    EXPECT_EQ(fs_.remove(path("a")) == 0, c.laterCallsWork);
    EXPECT_EQ(fs_.count(), 3);
    fs::remove_all(dir_.path() / "a");
  }
}

// A stop is a power loss: what was written and not flushed is gone, also
// under the name a rename gave it; what was flushed stays.
TEST_F(FaultFSTest, AStopLosesWhatWasNotFlushed) {
  fs_.arm(0, FaultFS::Mode::kFail);
  int flushed = writeNew("flushed", "kept");
  ASSERT_EQ(fs_.fsync(flushed), 0);
  ASSERT_EQ(fs_.write(flushed, "lost", 4), 4);
  int renamed = writeNew("temp", "lost");
  ASSERT_EQ(fs_.close(renamed), 0);
  ASSERT_EQ(fs_.rename(path("temp"), path("renamed")), 0);
  int synced = writeNew("synced", "kept");
  ASSERT_EQ(fs_.fsync(synced), 0);

  fs_.arm(1, FaultFS::Mode::kStop);
  EXPECT_EQ(fs_.fsync(flushed), -1);
  EXPECT_EQ(testfiles::readFile(path("flushed")), "kept");
  EXPECT_EQ(testfiles::readFile(path("renamed")), "");
  EXPECT_EQ(testfiles::readFile(path("synced")), "kept");
  EXPECT_EQ(fs_.open(path("synced"), O_RDONLY | O_CLOEXEC, 0), -1);
  for (int fd : {flushed, synced}) EXPECT_EQ(fs_.close(fd), 0) << "close still releases";
}

TEST_F(FaultFSTest, RefusesTheChosenKindsEveryTime) {
  fs_.refuse({"fsync", "rename"}, ENOSPC);
  int fd = writeNew("f", "data");
  for (int i = 0; i < 2; ++i) {
    int synced = fs_.fsync(fd);
    int err = errno;
    EXPECT_EQ(synced, -1);
    EXPECT_EQ(err, ENOSPC);
  }
  EXPECT_EQ(fs_.rename(path("f"), path("g")), -1);
  EXPECT_EQ(fs_.close(fd), 0);
  EXPECT_EQ(testfiles::readFile(path("f")), "data");
  EXPECT_EQ(fs_.count(), 5);
}

// Reads fail only where asked: of the chosen kinds, on paths that hold the
// part given; they are never counted, and the next arm lifts them.
TEST_F(FaultFSTest, FailsTheChosenReadsOnTheChosenPaths) {
  testfiles::writeFile(path("hit"), "data");
  testfiles::writeFile(path("other"), "data");
  fs_.arm(0, FaultFS::Mode::kFail);
  fs_.failReads({"read", "list", "stat"}, "/hit", EIO);
  int hit = fs_.open(path("hit"), O_RDONLY | O_CLOEXEC, 0);
  int other = fs_.open(path("other"), O_RDONLY | O_CLOEXEC, 0);
  ASSERT_GE(hit, 0) << "an open is not one of the kinds chosen";
  ASSERT_GE(other, 0);
  char buf[4];
  struct stat st;
  std::vector<std::string> names;
  struct {
    const char* call;
    std::function<long()> run;
    bool fails;
  } cases[] = {
      {"read", [&] { return static_cast<long>(fs_.read(hit, buf, sizeof buf)); }, true},
      {"pRead", [&] { return static_cast<long>(fs_.pRead(hit, buf, sizeof buf, 0)); }, true},
      {"fstat", [&] { return static_cast<long>(fs_.fstat(hit, &st)); }, true},
      {"lstat", [&] { return static_cast<long>(fs_.lstat(path("hit"), &st)); }, true},
      {"read elsewhere", [&] { return static_cast<long>(fs_.read(other, buf, sizeof buf)); },
       false},
      {"listDir elsewhere", [&] { return static_cast<long>(fs_.listDir(path(""), names)); }, false},
  };
  for (const auto& c : cases) {
    errno = 0;
    long got = c.run();
    int err = errno;
    EXPECT_EQ(got < 0, c.fails) << c.call;
    EXPECT_EQ(err, c.fails ? EIO : 0) << c.call;
  }
  EXPECT_EQ(fs_.count(), 0) << "reads are not counted";

  fs_.arm(0, FaultFS::Mode::kFail);
  EXPECT_EQ(fs_.pRead(hit, buf, sizeof buf, 0), 4) << "arm lifts failing reads";
  for (int fd : {hit, other}) EXPECT_EQ(fs_.close(fd), 0);
}

}  // namespace
}  // namespace cartly
