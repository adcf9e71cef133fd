// File-system helpers of the storage engine.
#pragma once

#include <string>
#include <vector>

#include "base/atomic_write.h"
#include "base/file_system.h"
#include "marl/document.h"

namespace marl {

// Creates the directory `dir` (one level, mode 0700). An entry
// that already exists under that name is accepted as it is.
Status makeDirIfNotExists(cartly::FileSystem& fs, const std::string& dir);

// The names of all entries of `dir`, in ascending byte order.
Result<std::vector<std::string>> listDir(cartly::FileSystem& fs, const std::string& dir);

// The last element of `filename` less its extension (from its last ".").
std::string getBasename(const std::string& filename);

// An error for a failed system call: "<op> <path>: <reason>".
Error osError(const char* op, const std::string& path, int err);

// marl's words for a failed step of replacing a file: osError of "open",
// "write", "sync", "close" or "rename" on the step's path.
Error replaceError(const cartly::ReplaceFailure& failure);

// Forces the entries of the directory `dir` (a rename, creation or removal in
// it) to stable storage.
Status syncDir(cartly::FileSystem& fs, const std::string& dir);

}  // namespace marl
