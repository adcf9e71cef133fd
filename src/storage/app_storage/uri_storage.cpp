#include "storage/app_storage/uri_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/atomic_write.h"

namespace cartly {

namespace {

// Whether errno says the path (or one of its parents) is not there.
bool isMissing(int err) {
  // ENOTDIR also comes from opening a plain file with O_DIRECTORY, which is how canList answers
  // false for one.
  return err == ENOENT || err == ENOTDIR;
}

// Opens the directory `path` and closes it again: 0, or -1 with errno of the
// open, which names what a listing of it would fail on first.
int probeDir(FileSystem& fs, const std::string& path) {
  int fd = fs.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  fs.close(fd);
  return 0;
}

}  // namespace

Error fileError(std::string_view op, const std::string& path, int err) {
  return errorf("{} {}: {}", op, path, std::generic_category().message(err));
}

Result<Uri> parseUri(std::string_view text) {
  constexpr std::string_view scheme = "file://";
  if (!text.starts_with(scheme)) return fail(errorf("unsupported URI {}: not a file URI", text));
  std::string_view rest = text.substr(scheme.size());
  if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
  if (!rest.starts_with('/'))
    return fail(errorf("unsupported URI {}: not an absolute local path", text));
  // A system call would take the path as ending at the NUL and act on another file.
  if (rest.find('\0') != std::string_view::npos) {
    return fail(errorf("unsupported URI {}: NUL in path", text));
  }
  while (rest.size() > 1 && rest.ends_with('/')) rest.remove_suffix(1);
  // Built again without the host, so both accepted spellings of a path compare equal.
  return Uri(std::string(scheme) + std::string(rest));
}

Result<Uri> child(const Uri& dir, std::string_view name) {
  // Keeps the result exactly one level below `dir`; a slash or ".." could lead elsewhere.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return fail(errorf("invalid child name {:?} of {}", name, dir.string()));
  }
  std::string text = dir.string();
  if (!text.ends_with('/')) text += '/';
  text += name;
  return Uri(std::move(text));
}

Result<bool> exists(const Uri& uri, FileSystem& fs) {
  std::string path = uri.path();
  struct stat st;
  // lstat looks at the link itself; stat would report a dangling link as missing.
  if (fs.lstat(path, &st) == 0) return true;
  int err = errno;
  if (isMissing(err)) return false;
  return fail(fileError("lstat", path, err));
}

Result<bool> canList(const Uri& uri, FileSystem& fs) {
  std::string path = uri.path();
  if (probeDir(fs, path) != 0) {
    // Saved at once, since later calls may change errno.
    int err = errno;
    if (isMissing(err)) return false;
    return fail(fileError("open", path, err));
  }
  std::vector<std::string> names;
  // The names are dropped; reading them shows that the directory can be listed as well as opened.
  if (fs.listDir(path, names) != 0) return fail(fileError("readdirent", path, errno));
  return true;
}

Status createListable(const Uri& uri, FileSystem& fs) {
  std::string path = uri.path();
  if (fs.mkdir(path, kPrivateFolderMode) != 0) return fail(fileError("mkdir", path, errno));
  return {};
}

Status syncListable(const Uri& uri, FileSystem& fs) {
  std::string path = uri.path();
  ReplaceStep failed;
  if (flushFolder(fs, path, &failed) != 0) {
    // flushFolder reports which step failed, so that the error names the right call.
    return fail(fileError(failed == ReplaceStep::kOpenFolder ? "open" : "fsync", path, errno));
  }
  return {};
}

Result<std::vector<std::string>> list(const Uri& uri, FileSystem& fs) {
  std::string path = uri.path();
  if (probeDir(fs, path) != 0) return fail(fileError("open", path, errno));
  std::vector<std::string> names;
  if (fs.listDir(path, names) != 0) return fail(fileError("readdirent", path, errno));
  // The file system gives names in no set order; callers that take entries in turn rely on this
  // sort.
  std::sort(names.begin(), names.end());
  return names;
}

Reader::Reader(Reader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), fs_(other.fs_) {}

Reader& Reader::operator=(Reader&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) fs_->close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    fs_ = other.fs_;
  }
  return *this;
}

Reader::~Reader() {
  // An error from this close is lost; call close() first to see it.
  if (fd_ >= 0) fs_->close(fd_);
}

Result<std::string> Reader::readAll() {
  if (fd_ < 0) return fail(errorf("read {}: file already closed", path_));
  std::string data;
  struct stat st;
  // The size is only a hint to save reallocations. A failed fstat is ignored, and the loop reads
  // to the end of the file even if it has grown.
  if (fs_->fstat(fd_, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = fs_->read(fd_, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      // Zero bytes mark the end of the file; an interrupted read is tried again, and any other
      // error discards what was read so far.
      return data;
    } else if (errno != EINTR) {
      return fail(fileError("read", path_, errno));
    }
  }
}

Status Reader::close() {
  if (fd_ < 0) return {};
  // Cleared before the call, so that a failed close is not repeated by the destructor, when the
  // number may already belong to another file. A second close() succeeds and does nothing.
  int fd = std::exchange(fd_, -1);
  if (fs_->close(fd) != 0) return fail(fileError("close", path_, errno));
  return {};
}

Writer::Writer(Writer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), fs_(other.fs_) {}

Writer& Writer::operator=(Writer&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) fs_->close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    fs_ = other.fs_;
  }
  return *this;
}

Writer::~Writer() {
  if (fd_ >= 0) fs_->close(fd_);
}

Writer::WriteResult Writer::write(std::string_view data) {
  WriteResult result;
  if (fd_ < 0) {
    result.status = fail(errorf("write {}: file already closed", path_));
    return result;
  }
  while (result.written < data.size()) {
    // Goes on where a short write stopped: if 4 of 10 bytes were taken, the next call offers the
    // last 6.
    ssize_t n = fs_->write(fd_, data.data() + result.written, data.size() - result.written);
    if (n > 0) {
      result.written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that takes nothing without an error would loop forever.
      result.status = fail(fileError("write", path_, n < 0 ? errno : EIO));
      break;
    }
  }
  return result;
}

Status Writer::sync() {
  // Must come before close(): afterwards there is no descriptor left to flush, and that is an
  // error here, not a success.
  if (fd_ < 0) return fail(errorf("fsync {}: file already closed", path_));
  if (fs_->fsync(fd_) != 0) return fail(fileError("fsync", path_, errno));
  return {};
}

Status Writer::close() {
  if (fd_ < 0) return {};
  int fd = std::exchange(fd_, -1);
  if (fs_->close(fd) != 0) return fail(fileError("close", path_, errno));
  return {};
}

Result<Reader> reader(const Uri& uri, FileSystem& fs) {
  std::string path = uri.path();
  int fd = fs.open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return fail(fileError("open", path, errno));
  return Reader(fd, std::move(path), &fs);
}

Result<Writer> writer(const Uri& uri, FileSystem& fs) {
  std::string path = uri.path();
  // An existing file is emptied by the open itself, before the first write; the mode applies only
  // to a file created here.
  int fd = fs.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return fail(fileError("open", path, errno));
  return Writer(fd, std::move(path), &fs);
}

Status deleteUri(const Uri& uri, FileSystem& fs) {
  std::string path = uri.path();
  if (fs.remove(path) != 0) return fail(fileError("remove", path, errno));
  return {};
}

Status moveUri(const Uri& from, const Uri& to, FileSystem& fs) {
  std::string source = from.path();
  std::string target = to.path();
  // The rename survives a power loss for certain only once syncListable has run on the directory.
  if (fs.rename(source, target) != 0)
    return fail(fileError("rename", source + " " + target, errno));
  return {};
}

Status linkUri(const Uri& from, const Uri& to, FileSystem& fs) {
  std::string source = from.path();
  std::string target = to.path();
  if (fs.link(source, target) != 0) return fail(fileError("link", source + " " + target, errno));
  return {};
}

}  // namespace cartly
