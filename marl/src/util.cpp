/*
 * Turns the errno-style results of a FileSystem into marl's Status and Result values, with osError
 * giving them one message format. It also cuts file names down to their base.
 */
#include "util.h"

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
  // FileSystem::listDir promises no order, so the sort is what makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

Error replaceError(const cartly::ReplaceFailure& failure) {
  // Stays as it is for both flush steps, on the file and on the folder.
  const char* op = "sync";
  switch (failure.step) {
    case cartly::ReplaceStep::kCreate:
    case cartly::ReplaceStep::kOpenFolder:
      op = "open";
      break;
    case cartly::ReplaceStep::kWrite:
      op = "write";
      break;
    case cartly::ReplaceStep::kClose:
      op = "close";
      break;
    case cartly::ReplaceStep::kRename:
      op = "rename";
      break;
    case cartly::ReplaceStep::kFlush:
    case cartly::ReplaceStep::kFlushFolder:
      break;
  }
  return osError(op, failure.path, failure.err);
}

Status syncDir(cartly::FileSystem& fs, const std::string& dir) {
  cartly::ReplaceStep failed;
  if (cartly::flushFolder(fs, dir, &failed) != 0) {
    // errno still belongs to the failed step here, because flushFolder puts it back after closing
    // the folder.
    return cartly::fail(replaceError({.step = failed, .path = dir, .err = errno}));
  }
  return {};
}

std::string getBasename(const std::string& filename) {
  // The folder part goes first, so a dot in a folder name is not taken for an extension:
  // "a.b/lists" gives "lists", "x/lists.tar.gz" gives "lists.tar" and ".lists" gives "".
  std::size_t slash = filename.find_last_of('/');
  std::string base = slash == std::string::npos ? filename : filename.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

}  // namespace marl
