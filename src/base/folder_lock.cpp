#include "base/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace cartly {

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last handle releases the lock
}

Result<FolderLock> FolderLock::take(const std::string& dir, std::chrono::milliseconds wait) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errorf("locking {}: {}", dir, std::strerror(errno)));
  FolderLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The holder may be a whole synchronisation away from letting go, so a
  // short pause between tries costs nothing anyone would notice.
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(errorf("locking {}: {}", dir, std::strerror(errno)));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return fail(Error(dir + " is in use by another process", std::make_shared<FolderBusy>()));
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return lock;
}

}  // namespace cartly
