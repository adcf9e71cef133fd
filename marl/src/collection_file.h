// One collection file (marl/FORMAT.md): the open handle, reading it line by
// line, walking and indexing its records, and writing records into the
// temporary that replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "marl/document.h"
#include "marl/storage.h"

namespace marl {

// The longest record line the reader accepts, its LF not counted.
inline constexpr std::size_t kMaxLineLength = kMaxRecordLength;

// An open collection file (read/write, writes appended) and its length.
class CollectionFile {
 public:
  // Opens `filename` through `fs` (which must outlive the file), creating it
  // (mode 0600) when missing. Only regular files are accepted.
  static Result<std::unique_ptr<CollectionFile>> open(cartly::FileSystem& fs,
                                                      const std::string& filename);
  ~CollectionFile();
  CollectionFile(const CollectionFile&) = delete;
  CollectionFile& operator=(const CollectionFile&) = delete;

  int fd() const { return fd_; }
  cartly::FileSystem& fs() const { return fs_; }
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // Closes the handle; later calls do nothing.
  Status close();

 private:
  CollectionFile(cartly::FileSystem& fs, int fd, uint64_t size, std::string path)
      : fs_(fs), fd_(fd), size_(size), path_(std::move(path)) {}
  cartly::FileSystem& fs_;
  int fd_;         // -1 once closed
  uint64_t size_;  // length taken from the file system at open
  std::string path_;
};

// Reads a collection file line by line from byte 0 with positioned reads, so
// that any number of readers share one handle without moving each other. The
// buffer grows up to kMaxLineLength + 1 bytes; a longer line is an error.
class LineReader {
 public:
  // Reads `file`, which must outlive the reader.
  explicit LineReader(const CollectionFile& file);
  // The next line without its LF, or false at the end of the file. The text
  // stays valid until the next call and is followed by readable padding.
  Result<bool> next(const char*& text, std::size_t& len);

 private:
  const CollectionFile& file_;
  std::vector<char> buf_;  // capacity plus read padding
  std::size_t cap_;        // usable bytes of buf_
  std::size_t start_ = 0;  // first unconsumed byte
  std::size_t end_ = 0;    // one past the last byte read
  uint64_t filePos_ = 0;   // file offset of buf_[end_]
  bool eof_ = false;
};

// Adds an entry for every record of `file` to `index` (later records of an
// id replace earlier ones). Any line that is not a JSON object fails it.
Status loadIndex(const CollectionFile& file, DocIndex& index);
// Calls `consumer` with every record of `file` in file order.
Status forEachDoc(const CollectionFile& file, const DocConsumer& consumer);
// Calls `consumer` with the text of every record of `file` in file order.
Status forEachRecord(const CollectionFile& file, const RecordConsumer& consumer);
// The record that `ptr` designates, read with one positioned read.
Result<Document> readDoc(const CollectionFile& file, DocPointer ptr);

// Copies bytes [0, len) of `src` to the current position of `dst`.
Status copyPrefix(cartly::FileSystem& fs, int src, int dst, uint64_t len,
                  const std::string& srcPath, const std::string& dstPath);

// Appends records to a file through a small buffer and notes where each one
// lands. Nothing is certain to be written before flush.
class RecordWriter {
 public:
  // Writes to `fd` through `fs`, the file's length being `offset`; `path`
  // names it in errors. Both must outlive the writer.
  RecordWriter(cartly::FileSystem& fs, int fd, const std::string& path, uint64_t offset);

  // Writes the document as one record and gives where it lies. A document
  // that JSON cannot hold, or whose record would pass kMaxLineLength, fails
  // before any of it is buffered.
  Result<DocPointer> write(const Document& doc);
  Status flush();

 private:
  cartly::FileSystem& fs_;
  int fd_;
  const std::string& path_;
  uint64_t offset_;   // file length once everything buffered is written
  std::string buf_;   // records not yet written
  std::string text_;  // the record being encoded
};

}  // namespace marl
