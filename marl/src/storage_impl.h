// storageImpl: the file-backed storage engine. Each collection is one file of
// LF-terminated JSON records (FORMAT.md); every change writes a new file and
// renames it into place.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "marl/storage.h"

namespace marl {

// The longest record line the reader accepts, its LF not counted.
inline constexpr std::size_t kMaxLineLength = 65535;

// Where one record lies in a collection file.
struct docPointer {
  uint64_t offset = 0;  // first byte of the record
  uint32_t size = 0;    // length of the JSON text, LF not counted
  bool operator==(const docPointer&) const = default;
};

using docIndex = std::unordered_map<std::string, docPointer>;

// An open collection file (read/write, writes appended) and its length.
class collectionFile {
 public:
  // Opens `filename`, creating it (0666 before the umask) when missing. Only
  // regular files are accepted.
  static Result<std::unique_ptr<collectionFile>> open(const std::string& filename);
  ~collectionFile();
  collectionFile(const collectionFile&) = delete;
  collectionFile& operator=(const collectionFile&) = delete;

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // Closes the handle; later calls do nothing.
  Status close();

 private:
  collectionFile(int fd, uint64_t size, std::string path)
      : fd_(fd), size_(size), path_(std::move(path)) {}
  int fd_;         // -1 once closed
  uint64_t size_;  // length taken from the file system at open
  std::string path_;
};

// Reads a collection file line by line from byte 0 with positioned reads, so
// that any number of readers share one handle without moving each other. The
// buffer grows up to kMaxLineLength + 1 bytes; a longer line is an error.
class lineReader {
 public:
  explicit lineReader(int fd, const std::string& path);
  // The next line without its LF, or false at the end of the file. The text
  // stays valid until the next call and is followed by readable padding.
  Result<bool> next(const char*& text, std::size_t& len);

 private:
  int fd_;
  const std::string& path_;
  std::vector<char> buf_;  // capacity plus read padding
  std::size_t cap_;        // usable bytes of buf_
  std::size_t start_ = 0;  // first unconsumed byte
  std::size_t end_ = 0;    // one past the last byte read
  uint64_t filePos_ = 0;   // file offset of buf_[end_]
  bool eof_ = false;
};

struct collection {
  std::string name;
  std::unique_ptr<collectionFile> file;  // never null; replaced by every change
  docIndex index;                        // id -> last record written with that id
};

class storageImpl : public StorageEngine {
 public:
  storageImpl() = default;
  ~storageImpl() override = default;

  Status Close() override;
  Status CreateCollection(const std::string& name) override;
  Status Delete(const Query& q) override;
  Status DeleteById(const std::string& collectionName, const std::string& id) override;
  Status DropCollection(const std::string& name) override;
  Result<std::vector<Document>> FindAll(const Query& q) override;
  Result<std::optional<Document>> FindById(const std::string& collectionName,
                                           const std::string& id) override;
  Result<bool> HasCollection(const std::string& name) override;
  Status Insert(const std::string& collection, std::vector<Document> docs) override;
  Status IterateDocs(const std::string& collName, const docConsumer& consumer) override;
  Status Open(const std::string& path) override;
  Status Update(const Query& q, const Json& updateMap) override;

  // A copy of the collection's index, or none when the name is not registered.
  std::optional<docIndex> indexOf(const std::string& name);

 private:
  // Gives the document to write in place of a stored one, or none to drop it.
  using updateFn = std::function<Result<std::optional<Document>>(Document&)>;

  Status replaceDocs(const std::string& name, const updateFn& update);
  collection* find(const std::string& name);
  Result<std::pair<int, std::string>> createTemp(const std::string& name);
  // Closes `tmpFd`, renames `tmpPath` onto the collection's file and swaps in
  // the reopened file. On failure the collection keeps its file.
  Status replace(collection& coll, int tmpFd, const std::string& tmpPath);

  std::shared_mutex lock_;  // shared: walks, HasCollection; exclusive: all else
  std::string path_;        // the database directory
  std::map<std::string, collection> collections_;
};

Status loadIndex(collectionFile& file, docIndex& index);
Status iterateDocs(const collectionFile& file, const docConsumer& consumer);

}  // namespace marl
