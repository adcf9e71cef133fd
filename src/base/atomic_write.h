// Replacing a file whole: the new content goes to a temporary on the same
// file system, which is flushed, closed and renamed over the file, and the
// folder that holds the file is flushed after the rename, so that a crash or
// a power loss leaves the old file or the new one, never a part of either and
// never an empty file under the old name. Every call goes through a
// FileSystem, so the fault tests can cut the sequence at any of them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_system.h"

namespace cartly {

// The calls of a replacement, in the order they are made.
enum class ReplaceStep {
  kCreate,       // creating the temporary
  kWrite,        // writing the content into it
  kFlush,        // fsync of the temporary
  kClose,        // closing it
  kRename,       // renaming it over the file
  kOpenFolder,   // opening the folder to flush it
  kFlushFolder,  // fsync of the folder
};

// One failed call of a replacement: which, on what (the temporary's path, or
// the folder's for the folder's two steps), its errno, and for kWrite the
// bytes that reached the temporary before it failed.
struct ReplaceFailure {
  ReplaceStep step;
  std::string path;
  int err = 0;
  size_t written = 0;
};

// The caller's words for a failure: each database keeps the messages it has
// always given.
using ReplaceWords = std::function<Error(const ReplaceFailure&)>;

// A temporary that is to replace a file: its handle and its name. Dropped
// before it was renamed into place, it is closed and unlinked, so a failure
// leaves nothing behind but what a crash would (which the databases sweep
// away when they open). Not copyable; used by one thread at a time.
class TempFile {
 public:
  // `fs` must outlive the temporary.
  explicit TempFile(FileSystem& fs) : fs_(fs) {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates `path` (mode 0600), opened with `flags` and O_CREAT | O_CLOEXEC:
  // O_EXCL for a name no file may have yet, O_TRUNC to take over whatever
  // has it. 0, or -1 with errno; the temporary then holds nothing.
  int create(const std::string& path, int flags);

  FileSystem& fs() const { return fs_; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  friend Status replaceWith(TempFile& temp, const std::string& target, const std::string& folder,
                            const ReplaceWords& words, const std::function<Status()>& renamed);

  FileSystem& fs_;
  int fd_ = -1;       // -1 once closed
  std::string path_;  // empty until created
  bool renamed_ = false;
};

// Puts the written temporary in place of `target`: flushes it, closes it,
// renames it to `target`, calls `renamed` (when given; its failure is
// returned and the folder is not flushed) and flushes `folder`, the folder
// that holds `target`. A failure up to the rename leaves `target` as it was
// and removes the temporary when `temp` is dropped; a failure after it is
// returned with the new content already in place.
Status replaceWith(TempFile& temp, const std::string& target, const std::string& folder,
                   const ReplaceWords& words, const std::function<Status()>& renamed = nullptr);

// The whole replacement for content in hand: creates the temporary `tempPath`
// (taking over a file left there), writes `data` into it, and replaceWith.
Status writeFileAtomically(FileSystem& fs, const std::string& tempPath, const std::string& target,
                           const std::string& folder, std::string_view data,
                           const ReplaceWords& words);

// Forces the entries of `folder` ("" for the current one), a rename, creation
// or removal in it, to stable storage. 0, or -1 with errno and `*failed` set
// to kOpenFolder or kFlushFolder.
int flushFolder(FileSystem& fs, const std::string& folder, ReplaceStep* failed);

}  // namespace cartly
