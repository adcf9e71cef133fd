// URI-addressed storage over the local file system: the few operations the
// app-storage database needs, on "file://" URIs only. Every call is a plain
// system call; none retries, none keeps state, and all are safe from any
// thread. Every call to the file system, reads as well as changes, goes
// through a FileSystem (base/file_system.h), so that tests can make any one of
// them fail.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"

namespace cartly {

// The error of a failed call: "<op> <path>: <reason of err>", as every
// function here words it.
Error fileError(std::string_view op, const std::string& path, int err);

// A "file://" URI. Its text is the scheme, "://" and the absolute path, byte
// for byte: the path is neither percent-encoded nor decoded, so a file name
// that holds "%" keeps it in the URI text.
class Uri {
 public:
  Uri() = default;

  // "file:///abs/path".
  const std::string& string() const { return text_; }
  // "/abs/path".
  std::string path() const { return text_.substr(kSchemePrefix.size()); }

  bool operator==(const Uri&) const = default;

 private:
  static constexpr std::string_view kSchemePrefix = "file://";
  friend Result<Uri> parseUri(std::string_view text);
  friend Result<Uri> child(const Uri& dir, std::string_view name);
  explicit Uri(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// Reads "file:///abs/path" (or "file://localhost/abs/path"). Any other scheme,
// another host, a relative path or a NUL byte fails. Trailing slashes are
// dropped, so "file:///tmp/" and "file:///tmp" are the same URI.
Result<Uri> parseUri(std::string_view text);

// The child `name` of the directory `dir`: its text and a "/" and the name.
// Fails for an empty name, ".", "..", or a name holding "/" or NUL.
Result<Uri> child(const Uri& dir, std::string_view name);

// True when the path exists (a dangling symbolic link counts as existing);
// false, and no failure, when it is missing.
Result<bool> exists(const Uri& uri, FileSystem& fs = defaultFileSystem());

// True for a directory that opens and whose first entry reads (an empty one
// included). False for a missing path or a path that is not a directory. An
// error when the directory cannot be opened or read, or the path cannot be
// looked up.
Result<bool> canList(const Uri& uri, FileSystem& fs = defaultFileSystem());

// Makes one directory, mode 755 less the umask. The parent must exist.
Status createListable(const Uri& uri, FileSystem& fs = defaultFileSystem());

// Flushes the directory's entries to the device, so that files created,
// renamed or removed in it stay so after a power loss.
Status syncListable(const Uri& uri, FileSystem& fs = defaultFileSystem());

// The names of every entry of the directory, files and directories alike,
// sorted in byte order ("." and ".." left out).
Result<std::vector<std::string>> list(const Uri& uri, FileSystem& fs = defaultFileSystem());

// A file open for reading; closed when destroyed.
class Reader {
 public:
  Reader(Reader&& other) noexcept;
  Reader& operator=(Reader&& other) noexcept;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  // Everything from the current position to the end of the file.
  Result<std::string> readAll();
  Status close();

 private:
  friend Result<Reader> reader(const Uri& uri, FileSystem& fs);
  Reader(int fd, std::string path, FileSystem* fs) : fd_(fd), path_(std::move(path)), fs_(fs) {}
  int fd_ = -1;
  std::string path_;
  FileSystem* fs_ = nullptr;  // not owned; outlives the reader
};

// A file open for writing; closed when destroyed.
class Writer {
 public:
  Writer(Writer&& other) noexcept;
  Writer& operator=(Writer&& other) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  struct WriteResult {
    size_t written = 0;  // bytes that reached the file, also on failure
    Status status;
  };
  // Writes all of `data`, going on after short writes until it is written
  // or a write fails.
  WriteResult write(std::string_view data);
  // Flushes what was written to the device (fsync).
  Status sync();
  Status close();

 private:
  friend Result<Writer> writer(const Uri& uri, FileSystem& fs);
  Writer(int fd, std::string path, FileSystem* fs) : fd_(fd), path_(std::move(path)), fs_(fs) {}
  int fd_ = -1;
  std::string path_;
  FileSystem* fs_ = nullptr;  // not owned; outlives the writer
};

// `fs` must outlive the reader.
Result<Reader> reader(const Uri& uri, FileSystem& fs = defaultFileSystem());
// Creates the file, or truncates it if it exists; mode 666 less the umask.
// `fs` must outlive the writer.
Result<Writer> writer(const Uri& uri, FileSystem& fs = defaultFileSystem());

// Removes the file (or an empty directory).
Status deleteUri(const Uri& uri, FileSystem& fs = defaultFileSystem());

// Renames `from` to `to` in one step, replacing any file (or empty directory)
// at `to`: a reader sees either the old file or the new one, never a part of
// either. Both must lie on one file system.
Status moveUri(const Uri& from, const Uri& to, FileSystem& fs = defaultFileSystem());

// Gives the file `from` a second name `to` (a hard link), which must not
// exist yet; both on one file system, and not every file system allows it.
Status linkUri(const Uri& from, const Uri& to, FileSystem& fs = defaultFileSystem());

}  // namespace cartly
