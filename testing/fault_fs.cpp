/*
 * Puts a check in front of each file operation but close, then forwards it to real_. Changing
 * calls pass through counted(), which records them and decides whether the fault strikes; reads
 * pass through reading(), handles by way of readingFd(). paths_ turns a handle back into its path,
 * and unflushed_ holds, per path, the length to cut back to at a stop. The mutex guards this state
 * but is released before the forwarded call, so a slow operation does not block the others.
 */
#include "testing/fault_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace cartly {

namespace {

// errno = err and the failure value of the call.
template <class T>
T failed(int err) {
  errno = err;
  return static_cast<T>(-1);
}

}  // namespace

// Leaves paths_ and unflushed_ alone: handles opened earlier keep their paths, and a stop also
// cuts back files written before arming.
void FaultFS::arm(long n, Mode mode, int err) {
  std::lock_guard lock(mutex_);
  count_ = 0;
  at_ = n;
  mode_ = mode;
  err_ = err;
  hit_ = false;
  refused_.clear();
  failingReads_.clear();
  calls_.clear();
}

void FaultFS::failReads(std::set<std::string, std::less<>> kinds, std::string pathPart, int err) {
  std::lock_guard lock(mutex_);
  failingReads_ = std::move(kinds);
  failingPart_ = std::move(pathPart);
  readErr_ = err;
}

void FaultFS::refuse(std::set<std::string, std::less<>> kinds, int err) {
  // arm() takes the mutex itself and std::mutex is not recursive, so it has to run before the lock
  // below. With n = 0 only the refused kinds can fail.
  arm(0, Mode::kFail, err);
  std::lock_guard lock(mutex_);
  refused_ = std::move(kinds);
}

std::vector<std::string> FaultFS::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

long FaultFS::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

long FaultFS::count(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return std::count_if(calls_.begin(), calls_.end(), [&](const std::string& call) {
    // The space must follow at once, so a kind that is merely the start of another does not match:
    // "re" does not count "remove a".
    return call.starts_with(kind) && call.size() > kind.size() && call[kind.size()] == ' ';
  });
}

bool FaultFS::hit() const {
  std::lock_guard lock(mutex_);
  return hit_;
}

int FaultFS::counted(std::string_view kind, const std::string& paths) {
  std::lock_guard lock(mutex_);
  ++count_;
  calls_.push_back(std::string(kind) + " " + paths);
  if (refused_.contains(kind)) return err_;
  // Equality strikes once, as count_ only grows until the next arm. With n = 3, calls 1 and 2 pass
  // and call 3 fails; call 4 passes under kFail, since 4 != 3, but fails under kStop.
  if (at_ > 0 && count_ == at_) {
    hit_ = true;
    if (mode_ == Mode::kStop) {
      // A rename of an unflushed file has carried the loss to its new name.
      for (const auto& [path, length] : unflushed_) (void)::truncate(path.c_str(), length);
      unflushed_.clear();
    }
  }
  if (!hit_) return 0;
  return mode_ == Mode::kStop || count_ == at_ ? err_ : 0;
}

int FaultFS::stopped() const {
  std::lock_guard lock(mutex_);
  return hit_ && mode_ == Mode::kStop ? err_ : 0;
}

int FaultFS::reading(std::string_view kind, const std::string& path) const {
  // stopped() locks the mutex too, so it is called before this method takes it. A stop wins over
  // the chosen failing reads and gives err_, not readErr_.
  if (int err = stopped()) return err;
  std::lock_guard lock(mutex_);
  // An empty failingPart_ is found at position 0 of any path, even an empty one.
  bool fails = failingReads_.contains(kind) && path.find(failingPart_) != std::string::npos;
  return fails ? readErr_ : 0;
}

int FaultFS::readingFd(std::string_view kind, int fd) const {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    path = pathOf(fd);
  }
  return reading(kind, path);
}

std::string FaultFS::pathOf(int fd) const {
  auto it = paths_.find(fd);
  return it == paths_.end() ? std::string() : it->second;
}

// Must run before the real write, while fstat still gives the old length. Later writes keep the
// first entry: a 100-byte file that grows by 50 and then 20 stays noted at 100 until an fsync
// succeeds.
void FaultFS::noteWrite(int fd) {
  std::lock_guard lock(mutex_);
  std::string path = pathOf(fd);
  if (path.empty() || unflushed_.contains(path)) return;
  struct stat st;
  if (::fstat(fd, &st) == 0) unflushed_[path] = st.st_size;
}

int FaultFS::open(const std::string& path, int flags, mode_t mode) {
  struct stat st;
  // O_CREAT on a file that already exists changes nothing, so without O_TRUNC it is treated as a
  // read.
  bool changes =
      (flags & O_TRUNC) != 0 || ((flags & O_CREAT) != 0 && ::stat(path.c_str(), &st) != 0);
  if (int err = changes ? counted("create", path) : reading("open", path)) return failed<int>(err);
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
    // Erased before the real close: afterwards another thread's open could get the same number,
    // and its new entry would be lost. unflushed_ stays, as closing does not flush.
    paths_.erase(fd);
  }
  return real_.close(fd);
}

int FaultFS::fstat(int fd, struct stat* st) {
  if (int err = readingFd("stat", fd)) return failed<int>(err);
  return real_.fstat(fd, st);
}

ssize_t FaultFS::write(int fd, const void* data, size_t len) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    path = pathOf(fd);
  }
  if (int err = counted("write", path)) return failed<ssize_t>(err);
  noteWrite(fd);
  return real_.write(fd, data, len);
}

ssize_t FaultFS::read(int fd, void* data, size_t len) {
  if (int err = readingFd("read", fd)) return failed<ssize_t>(err);
  return real_.read(fd, data, len);
}

ssize_t FaultFS::pRead(int fd, void* data, size_t len, off_t offset) {
  if (int err = readingFd("read", fd)) return failed<ssize_t>(err);
  return real_.pRead(fd, data, len, offset);
}

ssize_t FaultFS::copyFileRange(int in, off_t* inOffset, int out, size_t len) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    path = pathOf(out);
  }
  // Only the target's path is recorded; the source is not checked against the failing reads.
  if (int err = counted("write", path)) return failed<ssize_t>(err);
  noteWrite(out);
  return real_.copyFileRange(in, inOffset, out, len);
}

int FaultFS::fsync(int fd) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    path = pathOf(fd);
  }
  if (int err = counted("fsync", path)) return failed<int>(err);
  int synced = real_.fsync(fd);
  // A failed fsync keeps the entry, so the data still counts as unflushed.
  if (synced == 0) {
    std::lock_guard lock(mutex_);
    unflushed_.erase(path);
  }
  return synced;
}

int FaultFS::rename(const std::string& from, const std::string& to) {
  if (int err = counted("rename", from + " " + to)) return failed<int>(err);
  int renamed = real_.rename(from, to);
  if (renamed == 0) {
    std::lock_guard lock(mutex_);
    // The noted length follows the file to its new name. The entry of a replaced target goes
    // first, because insert would not overwrite it. Extracting before erasing also keeps the entry
    // when both names are the same.
    auto moved = unflushed_.extract(from);
    unflushed_.erase(to);
    if (moved) {
      moved.key() = to;
      unflushed_.insert(std::move(moved));
    }
  }
  return renamed;
}

int FaultFS::link(const std::string& from, const std::string& to) {
  if (int err = counted("link", from + " " + to)) return failed<int>(err);
  return real_.link(from, to);
}

int FaultFS::unlink(const std::string& path) {
  if (int err = counted("unlink", path)) return failed<int>(err);
  int removed = real_.unlink(path);
  if (removed == 0) {
    std::lock_guard lock(mutex_);
    // A leftover entry would make noteWrite skip a new file at this path, and a stop would then
    // use the old file's length.
    unflushed_.erase(path);
  }
  return removed;
}

int FaultFS::remove(const std::string& path) {
  if (int err = counted("remove", path)) return failed<int>(err);
  int removed = real_.remove(path);
  if (removed == 0) {
    std::lock_guard lock(mutex_);
    unflushed_.erase(path);
  }
  return removed;
}

int FaultFS::mkdir(const std::string& path, mode_t mode) {
  if (int err = counted("mkdir", path)) return failed<int>(err);
  return real_.mkdir(path, mode);
}

int FaultFS::listDir(const std::string& dir, std::vector<std::string>& names) {
  if (int err = reading("list", dir)) return failed<int>(err);
  return real_.listDir(dir, names);
}

int FaultFS::stat(const std::string& path, struct stat* st) {
  if (int err = reading("stat", path)) return failed<int>(err);
  return real_.stat(path, st);
}

int FaultFS::lstat(const std::string& path, struct stat* st) {
  if (int err = reading("stat", path)) return failed<int>(err);
  return real_.lstat(path, st);
}

int FaultFS::chmod(const std::string& path, mode_t mode) {
  if (int err = stopped()) return failed<int>(err);
  return real_.chmod(path, mode);
}

}  // namespace cartly
