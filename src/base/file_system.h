// The file-system seam: every call that marl and the window's database make to
// the file system about their files, reads as well as changes, goes through a
// FileSystem, so that tests can make any one of them fail or stop a change
// part-way through.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace cartly {

// The file-system calls of the databases. Each behaves as its POSIX namesake:
// it gives -1 (or a negative count) and sets errno on failure. A database calls
// its FileSystem from several threads at once, so an implementation must be
// safe for that.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const std::string& path, int flags, mode_t mode) = 0;
  // Releases the handle also when it reports an error, as close(2) does.
  virtual int close(int fd) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  virtual ssize_t write(int fd, const void* data, size_t len) = 0;
  // read(2): from the handle's current position, which it moves along.
  virtual ssize_t read(int fd, void* data, size_t len) = 0;
  virtual ssize_t pRead(int fd, void* data, size_t len, off_t offset) = 0;
  // copy_file_range(2) from `*inOffset` of `in` to the current position of
  // `out`; EXDEV, ENOSYS, EINVAL, EOPNOTSUPP or EPERM on the first call tell
  // the caller to copy with pRead and write instead.
  virtual ssize_t copyFileRange(int in, off_t* inOffset, int out, size_t len) = 0;
  // Forces the file (or, for a directory opened with O_DIRECTORY, its
  // entries) to stable storage.
  virtual int fsync(int fd) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // A second name `to` for the file `from` (a hard link).
  virtual int link(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  // remove(3): a file or an empty directory.
  virtual int remove(const std::string& path) = 0;
  virtual int mkdir(const std::string& path, mode_t mode) = 0;
  // Every entry name of `dir` but "." and "..", in no particular order.
  virtual int listDir(const std::string& dir, std::vector<std::string>& names) = 0;
  // stat(2), lstat(2) (a symbolic link itself, not what it points to) and
  // chmod(2) of `path`.
  virtual int stat(const std::string& path, struct stat* st) = 0;
  virtual int lstat(const std::string& path, struct stat* st) = 0;
  virtual int chmod(const std::string& path, mode_t mode) = 0;
};

// The real file system. Lives for the whole process; safe from any thread.
FileSystem& defaultFileSystem();

// What the databases create: folders only their owner may enter, files only
// their owner may read or write.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Takes from the folder `dir` and from each file and folder directly in it
// every permission of the group and of others, so that a database made before
// it was created private (or copied in with looser modes) becomes private.
// Entries already private are left alone; entries deeper down are the
// caller's. 0, or -1 with errno of the first call that failed.
int keepPrivate(FileSystem& fs, const std::string& dir);

}  // namespace cartly
