/*
 * Replaces a file by filling a temporary and handing it to replaceWith, which flushes, closes and
 * renames it before flushing the folder. TempFile tracks how far this got through its handle and
 * its renamed mark, and its destructor undoes what is left. Each failure is put into words by the
 * caller's function from the errno of the call that failed.
 */
#include "base/atomic_write.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace cartly {

TempFile::~TempFile() {
  // replaceWith leaves -1 here once it has closed the handle, so the number is not closed a second
  // time.
  if (fd_ >= 0) fs_.close(fd_);
  if (!renamed_ && !path_.empty()) fs_.unlink(path_);
}

int TempFile::create(const std::string& path, int flags) {
  int fd = fs_.open(path, flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return -1;
  // Handle and name are kept only after a successful open. If O_EXCL fails because the file
  // exists, the destructor therefore does not unlink a file that belongs to someone else.
  fd_ = fd;
  path_ = path;
  return 0;
}

int flushFolder(FileSystem& fs, const std::string& folder, ReplaceStep* failed) {
  int fd = fs.open(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    *failed = ReplaceStep::kOpenFolder;
    return -1;
  }
  int synced = fs.fsync(fd);
  // Saved before the close, which may overwrite errno.
  int err = errno;
  fs.close(fd);
  if (synced != 0) {
    *failed = ReplaceStep::kFlushFolder;
    errno = err;
    return -1;
  }
  return 0;
}

Status replaceWith(TempFile& temp, const std::string& target, const std::string& folder,
                   const ReplaceWords& words, const std::function<Status()>& renamed) {
  FileSystem& fs = temp.fs_;
  // Reads errno when it is called, so it must directly follow the failed call.
  auto failed = [&](ReplaceStep step, const std::string& path) -> Status {
    return fail(words(ReplaceFailure{.step = step, .path = path, .err = errno}));
  };
  // Without the flush, a power loss after the rename could leave the name
  // pointing at an empty file. A failed close can mean the data never fully
  // reached the file; such a file must not replace a whole one.
  if (fs.fsync(temp.fd_) != 0) return failed(ReplaceStep::kFlush, temp.path_);
  // The handle is given up before the result is known, since close releases it even when it
  // reports an error and the number may already be in use again.
  if (fs.close(std::exchange(temp.fd_, -1)) != 0) return failed(ReplaceStep::kClose, temp.path_);
  if (fs.rename(temp.path_, target) != 0) return failed(ReplaceStep::kRename, temp.path_);
  // Set before the callback runs, so that its failure does not make the destructor unlink a path
  // that no longer belongs to this temporary.
  temp.renamed_ = true;
  if (renamed) CARTLY_RETURN_IF_ERROR(renamed());
  ReplaceStep step;
  if (flushFolder(fs, folder, &step) != 0) return failed(step, folder);
  return {};
}

Status writeFileAtomically(FileSystem& fs, const std::string& tempPath, const std::string& target,
                           const std::string& folder, std::string_view data,
                           const ReplaceWords& words) {
  TempFile temp(fs);
  if (temp.create(tempPath, O_WRONLY | O_TRUNC) != 0) {
    return fail(
        words(ReplaceFailure{.step = ReplaceStep::kCreate, .path = tempPath, .err = errno}));
  }
  // A write may take only part of the data: if 4 of 10 bytes go out, the next try sends the other
  // 6 from offset 4. Empty data skips the loop and yields an empty file.
  for (size_t written = 0; written < data.size();) {
    ssize_t n = fs.write(temp.fd(), data.data() + written, data.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that takes nothing without an error would loop forever.
      return fail(words(ReplaceFailure{.step = ReplaceStep::kWrite,
                                       .path = tempPath,
                                       .err = n < 0 ? errno : EIO,
                                       .written = written}));
    }
  }
  return replaceWith(temp, target, folder, words);
}

}  // namespace cartly
