// A file system for tests that fails on purpose: it passes every call to the
// real one and counts the calls that change what is stored (write, fsync,
// rename, unlink); the Nth of them can fail once, or can stop the file system
// for good, as a crash at that call would. Safe to use from several threads.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "marl/env.h"

namespace cartly {

class FaultFS : public marl::Env {
 public:
  enum class Mode {
    kFail,  // the Nth counted call fails with EIO; every other call works
    kStop,  // the Nth counted call and every call after it fail with EIO
  };

  // Arms the fault at the Nth counted call from now (1 is the next one);
  // n = 0 disarms it. Resets the count and lifts an earlier stop.
  void arm(long n, Mode mode);
  // The counted calls made since the last arm, the failing ones included.
  long count() const;
  // Whether the armed call has happened.
  bool hit() const;
  // The counted calls since the last arm, in order: "write", "fsync <path>"
  // (the path the handle was opened with), "rename <from> <to>", "unlink <path>".
  std::vector<std::string> calls() const;

  int open(const std::string& path, int flags, mode_t mode) override;
  // Always releases the handle, as a process's end would.
  int close(int fd) override;
  int fstat(int fd, struct stat* st) override;
  ssize_t write(int fd, const void* data, size_t len) override;
  ssize_t pRead(int fd, void* data, size_t len, off_t offset) override;
  ssize_t copyFileRange(int in, off_t* inOffset, int out, size_t len) override;
  int fsync(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int mkdir(const std::string& path, mode_t mode) override;
  int listDir(const std::string& dir, std::vector<std::string>& names) override;

 private:
  // Counts a call that changes what is stored; false when it must fail.
  bool pass(std::string call);
  // False once stopped (for the calls that are not counted).
  bool running() const;

  mutable std::mutex mutex_;
  long count_ = 0;
  long at_ = 0;  // 0: disarmed
  Mode mode_ = Mode::kFail;
  bool hit_ = false;
  std::vector<std::string> calls_;
  std::map<int, std::string> paths_;  // open handles -> the path they were opened with
  marl::Env& real_ = *marl::defaultEnv();
};

}  // namespace cartly
