#include "util.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace marl {

Error osError(const char* op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

Status makeDirIfNotExists(cartly::FileSystem& fs, const std::string& dir) {
  if (fs.mkdir(dir, cartly::kPrivateFolderMode) == 0 || errno == EEXIST) return {};
  return cartly::fail(osError("mkdir", dir, errno));
}

Result<std::vector<std::string>> listDir(cartly::FileSystem& fs, const std::string& dir) {
  std::vector<std::string> names;
  if (fs.listDir(dir, names) != 0) return cartly::fail(osError("open", dir, errno));
  std::sort(names.begin(), names.end());
  return names;
}

Status syncDir(cartly::FileSystem& fs, const std::string& dir) {
  int fd = fs.open(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return cartly::fail(osError("open", dir, errno));
  int synced = fs.fsync(fd);
  int err = errno;
  fs.close(fd);
  if (synced != 0) return cartly::fail(osError("sync", dir, err));
  return {};
}

std::string getBasename(const std::string& filename) {
  std::size_t slash = filename.find_last_of('/');
  std::string base = slash == std::string::npos ? filename : filename.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

}  // namespace marl
