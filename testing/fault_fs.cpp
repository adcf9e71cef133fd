#include "testing/fault_fs.h"

#include <cerrno>

namespace cartly {

namespace {

// errno = EIO and the failure value of the call.
template <class T>
T failed() {
  errno = EIO;
  return static_cast<T>(-1);
}

}  // namespace

void FaultFS::arm(long n, Mode mode) {
  std::lock_guard lock(mutex_);
  count_ = 0;
  at_ = n;
  mode_ = mode;
  hit_ = false;
  calls_.clear();
}

std::vector<std::string> FaultFS::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

long FaultFS::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool FaultFS::hit() const {
  std::lock_guard lock(mutex_);
  return hit_;
}

bool FaultFS::pass(std::string call) {
  std::lock_guard lock(mutex_);
  ++count_;
  calls_.push_back(std::move(call));
  if (at_ > 0 && count_ == at_) hit_ = true;
  if (!hit_) return true;
  return mode_ == Mode::kFail && count_ != at_;
}

bool FaultFS::running() const {
  std::lock_guard lock(mutex_);
  return !(hit_ && mode_ == Mode::kStop);
}

int FaultFS::open(const std::string& path, int flags, mode_t mode) {
  if (!running()) return failed<int>();
  int fd = real_.open(path, flags, mode);
  if (fd >= 0) {
    std::lock_guard lock(mutex_);
    paths_[fd] = path;
  }
  return fd;
}

int FaultFS::close(int fd) {
  {
    std::lock_guard lock(mutex_);
    paths_.erase(fd);
  }
  return real_.close(fd);
}

int FaultFS::fstat(int fd, struct stat* st) {
  return running() ? real_.fstat(fd, st) : failed<int>();
}

ssize_t FaultFS::write(int fd, const void* data, size_t len) {
  return pass("write") ? real_.write(fd, data, len) : failed<ssize_t>();
}

ssize_t FaultFS::pRead(int fd, void* data, size_t len, off_t offset) {
  return running() ? real_.pRead(fd, data, len, offset) : failed<ssize_t>();
}

ssize_t FaultFS::copyFileRange(int in, off_t* inOffset, int out, size_t len) {
  return pass("write") ? real_.copyFileRange(in, inOffset, out, len) : failed<ssize_t>();
}

int FaultFS::fsync(int fd) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(fd);
    if (it != paths_.end()) path = it->second;
  }
  return pass("fsync " + path) ? real_.fsync(fd) : failed<int>();
}

int FaultFS::rename(const std::string& from, const std::string& to) {
  return pass("rename " + from + " " + to) ? real_.rename(from, to) : failed<int>();
}

int FaultFS::unlink(const std::string& path) {
  return pass("unlink " + path) ? real_.unlink(path) : failed<int>();
}

int FaultFS::mkdir(const std::string& path, mode_t mode) {
  return running() ? real_.mkdir(path, mode) : failed<int>();
}

int FaultFS::listDir(const std::string& dir, std::vector<std::string>& names) {
  return running() ? real_.listDir(dir, names) : failed<int>();
}

}  // namespace cartly
