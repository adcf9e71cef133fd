/*
 * Forwards the FileSystem interface to the POSIX calls, leaving their return values and errno to
 * the caller, and offers one shared instance of it. On top of the interface, keepPrivate lists a
 * folder and narrows the permissions of the folder and its direct entries, so it works with any
 * implementation.
 */
#include "base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace cartly {

namespace {

class PosixFileSystem final : public FileSystem {
 public:
  int open(const std::string& path, int flags, mode_t mode) override {
    return ::open(path.c_str(), flags, mode);
  }
  int close(int fd) override { return ::close(fd); }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  ssize_t write(int fd, const void* data, size_t len) override { return ::write(fd, data, len); }
  ssize_t read(int fd, void* data, size_t len) override { return ::read(fd, data, len); }
  ssize_t pRead(int fd, void* data, size_t len, off_t offset) override {
    return ::pread(fd, data, len, offset);
  }
  ssize_t copyFileRange(int in, off_t* inOffset, int out, size_t len) override {
    // The null offset makes the copy write at the current position of `out` and move it along,
    // while `*inOffset` advances and the position of `in` stays put.
    return ::copy_file_range(in, inOffset, out, nullptr, len, 0);
  }
  int fsync(int fd) override { return ::fsync(fd); }
  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str());
  }
  int link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str());
  }
  int unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int remove(const std::string& path) override { return ::remove(path.c_str()); }
  int mkdir(const std::string& path, mode_t mode) override { return ::mkdir(path.c_str(), mode); }
  int stat(const std::string& path, struct stat* st) override { return ::stat(path.c_str(), st); }
  int lstat(const std::string& path, struct stat* st) override { return ::lstat(path.c_str(), st); }
  int chmod(const std::string& path, mode_t mode) override { return ::chmod(path.c_str(), mode); }
  // Appends to `names` without clearing it; after a failure it may hold the entries read so far.
  int listDir(const std::string& dir, std::vector<std::string>& names) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return -1;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
      errno = 0;
    }
    // Kept across closedir, which may change errno.
    int err = errno;
    ::closedir(d);
    errno = err;
    return err == 0 ? 0 : -1;
  }
};

}  // namespace

FileSystem& defaultFileSystem() {
  // Built on the first call; the language makes that initialisation happen once even when several
  // threads arrive together.
  static PosixFileSystem fs;
  return fs;
}

namespace {

// Takes the group's and others' permissions from `path`, when it has any.
int dropOthers(FileSystem& fs, const std::string& path) {
  struct stat st {};
  if (fs.stat(path, &st) != 0) return -1;
  const mode_t others = S_IRWXG | S_IRWXO;
  if ((st.st_mode & others) == 0) return 0;
  // The mask 07777 drops the file-type bits, which are not permissions, and keeps set-id and
  // sticky bits: 0755 becomes 0700, 0644 becomes 0600 and 04755 becomes 04700.
  return fs.chmod(path, st.st_mode & 07777 & ~others);
}

}  // namespace

int keepPrivate(FileSystem& fs, const std::string& dir) {
  // The folder comes first, so that others can no longer enter it while its entries are still
  // being changed.
  if (dropOthers(fs, dir) != 0) return -1;
  std::vector<std::string> names;
  if (fs.listDir(dir, names) != 0) return -1;
  // Stops at the first other failure with the earlier entries already changed. Calling again is
  // harmless, since dropOthers skips what is private.
  for (const std::string& name : names) {
    // An entry removed meanwhile has nothing left to keep private.
    if (dropOthers(fs, dir + "/" + name) != 0 && errno != ENOENT) return -1;
  }
  return 0;
}

}  // namespace cartly
