// A file system for tests that fails on purpose. It passes every call to the
// real one and counts the calls that change what is stored: an open that
// creates or truncates a file ("create"), write (a copy_file_range counts as
// one), fsync, rename, link, unlink, remove and mkdir. The Nth of them can fail
// once, or stop the file system for good as a crash at that call would; or
// every call of chosen kinds can fail. Reads are never counted, but they fail
// once the file system has stopped, and chosen kinds of them can be made to
// fail on chosen paths. Safe to use from several threads.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"

namespace cartly {

class FaultFS : public FileSystem {
 public:
  enum class Mode {
    kFail,  // the Nth counted call fails; every other call works
    // The Nth counted call and every call after it fail (but close, which
    // still releases the handle), and each file written since its last fsync
    // loses what was written since, as a power loss would take it.
    kStop,
  };

  // Arms the fault at the Nth counted call from now (1 is the next one),
  // failing with `err`; n = 0 disarms it. Resets the count and the calls
  // recorded, and lifts an earlier stop, refusal or failing reads.
  void arm(long n, Mode mode, int err = EIO);
  // Resets as arm does, then fails every counted call whose kind is one of
  // `kinds` ("create", "write", "fsync", ...) with `err`; every other call
  // works.
  void refuse(std::set<std::string, std::less<>> kinds, int err);
  // Fails, with `err`, every read of one of `kinds` whose path holds
  // `pathPart` ("" for any path): "open" (an open that neither creates nor
  // truncates), "read" (read and pRead), "list" (listDir) and "stat" (stat,
  // lstat and fstat). Keeps the armed fault or refusal; replaces earlier
  // failing reads.
  void failReads(std::set<std::string, std::less<>> kinds, std::string pathPart, int err);
  // The counted calls made since the last arm or refuse, the failing ones
  // included; of one kind only.
  long count() const;
  long count(std::string_view kind) const;
  // Whether the armed call has happened.
  bool hit() const;
  // The counted calls since the last arm or refuse, in order, each its kind
  // and its paths (a handle's is the path it was opened with): "create <path>",
  // "write <path>", "fsync <path>", "rename <from> <to>", "link <from> <to>",
  // "unlink <path>", "remove <path>", "mkdir <path>".
  std::vector<std::string> calls() const;

  int open(const std::string& path, int flags, mode_t mode) override;
  int close(int fd) override;
  int fstat(int fd, struct stat* st) override;
  ssize_t write(int fd, const void* data, size_t len) override;
  ssize_t read(int fd, void* data, size_t len) override;
  ssize_t pRead(int fd, void* data, size_t len, off_t offset) override;
  ssize_t copyFileRange(int in, off_t* inOffset, int out, size_t len) override;
  int fsync(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int link(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int remove(const std::string& path) override;
  int mkdir(const std::string& path, mode_t mode) override;
  int listDir(const std::string& dir, std::vector<std::string>& names) override;
  int stat(const std::string& path, struct stat* st) override;
  int lstat(const std::string& path, struct stat* st) override;
  // Not counted: it changes no content. Fails once stopped, as every call does.
  int chmod(const std::string& path, mode_t mode) override;

 private:
  // Counts a call of `kind` on `paths`: 0 when it may go on, else the errno it
  // fails with.
  int counted(std::string_view kind, const std::string& paths);
  // 0 while not stopped (for the calls that are not counted), else the errno.
  int stopped() const;
  // 0 when a read of `kind` on `path` may go on, else the errno it fails with.
  int reading(std::string_view kind, const std::string& path) const;
  // reading() for a read through the handle `fd`.
  int readingFd(std::string_view kind, int fd) const;
  // The path `fd` was opened with ("" for a handle not opened here). The
  // caller holds the lock.
  std::string pathOf(int fd) const;
  // Notes that the file of `fd` is about to be written.
  void noteWrite(int fd);

  mutable std::mutex mutex_;
  long count_ = 0;
  long at_ = 0;  // 0: disarmed
  Mode mode_ = Mode::kFail;
  int err_ = EIO;
  bool hit_ = false;
  std::set<std::string, std::less<>> refused_;
  std::set<std::string, std::less<>> failingReads_;  // kinds
  std::string failingPart_;                          // on paths that hold it
  int readErr_ = EIO;
  std::vector<std::string> calls_;
  std::map<int, std::string> paths_;  // open handles -> the path they were opened with
  // Files written since their last fsync -> their length at that fsync (or
  // before their first write); cut back to it at a stop.
  std::map<std::string, off_t> unflushed_;
  FileSystem& real_ = defaultFileSystem();
};

}  // namespace cartly
