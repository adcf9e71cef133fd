// One program at a time per database: an advisory lock (flock(2)) on the
// database's folder, held for as long as the FolderLock lives. Both the
// command line and the window take it on the folder they keep their
// database in, so two runs never send one change twice or remove each
// other's temporaries, and a process that dies lets go of it at once.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace cartly {

// The detail of an error from FolderLock::take when another process held
// the lock for the whole wait.
struct FolderBusy : ErrorDetail {};

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Takes the lock on the existing folder `dir`, waiting up to `wait` while
  // another process holds it: then an error carrying FolderBusy. Any other
  // failure (no such folder, no permission) is an error without it.
  static Result<FolderLock> take(const std::string& dir, std::chrono::milliseconds wait);

  bool held() const { return fd_ >= 0; }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace cartly
