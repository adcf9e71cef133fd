#include "marl/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "json_codec.h"
#include "storage_impl.h"
#include "util.h"

namespace marl {

const Error ErrCollectionExist("collection already exist");
const Error ErrCollectionNotExist("no such collection");

namespace {

constexpr std::size_t kWriteBuffer = 4096;

Error lineTooLong(const std::string& path) {
  return Error("read " + path + ": record line longer than 65535 bytes");
}

Error recordTooLong(std::size_t len) {
  return Error("marl: document of " + std::to_string(len) +
               " bytes exceeds the record limit of 65535 bytes");
}

// Whether `name` is a rewrite's temporary: ".coll" followed by digits.
bool isTemporary(const std::string& name) {
  std::size_t at = name.rfind(".coll");
  if (at == std::string::npos || at + 5 == name.size()) return false;
  for (std::size_t i = at + 5; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

Status writeAll(int fd, const char* data, std::size_t len, const std::string& path) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cartly::fail(osError("write", path, errno));
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

// Copies bytes [0, len) of `src` to the current position of `dst`.
Status copyPrefix(int src, int dst, uint64_t len, const std::string& srcPath,
                  const std::string& dstPath) {
  loff_t in = 0;
  bool fallback = false;
  while (static_cast<uint64_t>(in) < len) {
    ssize_t n = ::copy_file_range(src, &in, dst, nullptr, len - in, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && in == 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
         errno == EPERM)) {
      fallback = true;
      break;
    }
    if (n < 0) return cartly::fail(osError("copy", srcPath, errno));
    if (n == 0) return cartly::fail(Error("read " + srcPath + ": unexpected end of file"));
  }
  if (!fallback) return {};
  std::vector<char> buf(1 << 16);
  uint64_t off = 0;
  while (off < len) {
    ssize_t n = ::pread(src, buf.data(), std::min<uint64_t>(buf.size(), len - off), off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cartly::fail(osError("read", srcPath, errno));
    if (n == 0) return cartly::fail(Error("read " + srcPath + ": unexpected end of file"));
    CARTLY_RETURN_IF_ERROR(writeAll(dst, buf.data(), static_cast<std::size_t>(n), dstPath));
    off += static_cast<uint64_t>(n);
  }
  return {};
}

// Appends records to a temporary through a small buffer and notes where each
// one lands.
class recordWriter {
 public:
  recordWriter(int fd, const std::string& path, uint64_t offset)
      : fd_(fd), path_(path), offset_(offset) {
    buf_.reserve(kWriteBuffer);
  }

  // Writes the document as one record; gives its pointer.
  Result<docPointer> write(const Document& doc) {
    text_.clear();
    CARTLY_RETURN_IF_ERROR(appendJSON(text_, doc.fields()));
    if (text_.size() > kMaxLineLength) return cartly::fail(recordTooLong(text_.size()));
    docPointer ptr{offset_, static_cast<uint32_t>(text_.size())};
    text_ += '\n';
    offset_ += text_.size();
    if (buf_.size() + text_.size() > kWriteBuffer) CARTLY_RETURN_IF_ERROR(flush());
    if (text_.size() >= kWriteBuffer) {
      CARTLY_RETURN_IF_ERROR(writeAll(fd_, text_.data(), text_.size(), path_));
    } else {
      buf_ += text_;
    }
    return ptr;
  }

  Status flush() {
    CARTLY_RETURN_IF_ERROR(writeAll(fd_, buf_.data(), buf_.size(), path_));
    buf_.clear();
    return {};
  }

 private:
  int fd_;
  const std::string& path_;
  uint64_t offset_;   // file length once everything buffered is written
  std::string buf_;   // records not yet written
  std::string text_;  // the record being encoded
};

// Removes a temporary's name when it goes out of scope, unless renamed.
struct tempGuard {
  int fd = -1;
  std::string path;
  bool renamed = false;
  ~tempGuard() {
    if (fd >= 0) ::close(fd);
    if (!renamed && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

// ---- collectionFile ----

Result<std::unique_ptr<collectionFile>> collectionFile::open(const std::string& filename) {
  int fd = ::open(filename.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return cartly::fail(osError("open", filename, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return cartly::fail(osError("stat", filename, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return cartly::fail(Error("open " + filename + ": not a regular file"));
  }
  return std::unique_ptr<collectionFile>(
      new collectionFile(fd, static_cast<uint64_t>(st.st_size), filename));
}

collectionFile::~collectionFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status collectionFile::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return cartly::fail(osError("close", path_, errno));
  return {};
}

// ---- lineReader ----

lineReader::lineReader(int fd, const std::string& path)
    : fd_(fd), path_(path), buf_(4096 + kReadPadding), cap_(4096) {}

Result<bool> lineReader::next(const char*& text, std::size_t& len) {
  std::size_t scanned = start_;  // bytes before this hold no LF
  for (;;) {
    if (const void* lf = std::memchr(buf_.data() + scanned, '\n', end_ - scanned)) {
      text = buf_.data() + start_;
      len = static_cast<const char*>(lf) - text;
      start_ += len + 1;
      return true;
    }
    if (end_ - start_ > kMaxLineLength) return cartly::fail(lineTooLong(path_));
    if (eof_) {
      if (start_ == end_) return false;
      text = buf_.data() + start_;
      len = end_ - start_;
      start_ = end_;
      return true;
    }
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    scanned = end_;
    if (end_ == cap_) {
      cap_ = std::min<std::size_t>(cap_ * 2, kMaxLineLength + 1);
      buf_.resize(cap_ + kReadPadding);
    }
    ssize_t n = ::pread(fd_, buf_.data() + end_, cap_ - end_, static_cast<off_t>(filePos_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return cartly::fail(osError("read", path_, errno));
    }
    if (n == 0) eof_ = true;
    end_ += static_cast<std::size_t>(n);
    filePos_ += static_cast<uint64_t>(n);
  }
}

// ---- walks ----

Status loadIndex(collectionFile& file, docIndex& index) {
  lineReader reader(file.fd(), file.path());
  uint64_t offset = 0;
  const char* text;
  std::size_t len;
  for (;;) {
    CARTLY_ASSIGN_OR_RETURN(bool more, reader.next(text, len));
    if (!more) return {};
    CARTLY_ASSIGN_OR_RETURN(std::string id, objectIdOfPadded(text, len));
    index.insert_or_assign(std::move(id), docPointer{offset, static_cast<uint32_t>(len)});
    offset += len + 1;
  }
}

Status iterateDocs(const collectionFile& file, const docConsumer& consumer) {
  lineReader reader(file.fd(), file.path());
  const char* text;
  std::size_t len;
  for (;;) {
    CARTLY_ASSIGN_OR_RETURN(bool more, reader.next(text, len));
    if (!more) return {};
    CARTLY_ASSIGN_OR_RETURN(Json fields, decodeObjectPadded(text, len));
    Document doc(std::move(fields));
    CARTLY_RETURN_IF_ERROR(consumer(doc));
  }
}

// ---- storageImpl ----

std::unique_ptr<StorageEngine> newStorageImpl() {
  return std::make_unique<storageImpl>();
}

collection* storageImpl::find(const std::string& name) {
  auto it = collections_.find(name);
  return it == collections_.end() ? nullptr : &it->second;
}

Status storageImpl::Open(const std::string& path) {
  path_ = path;
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, listDir(path));
  for (const std::string& entry : names) {
    std::string filename = join(path, entry);
    if (isTemporary(entry)) {
      // Left behind by an interrupted change; the collection file beside it
      // still holds the previous version. A failed removal is harmless.
      (void)::unlink(filename.c_str());
      continue;
    }
    CARTLY_ASSIGN_OR_RETURN(std::unique_ptr<collectionFile> file, collectionFile::open(filename));
    collection coll{getBasename(entry), std::move(file), {}};
    CARTLY_RETURN_IF_ERROR(loadIndex(*coll.file, coll.index));
    std::string name = coll.name;
    collections_.insert_or_assign(std::move(name), std::move(coll));
  }
  return {};
}

Status storageImpl::Close() {
  for (auto& [name, coll] : collections_) CARTLY_RETURN_IF_ERROR(coll.file->close());
  return {};
}

Status storageImpl::CreateCollection(const std::string& name) {
  std::unique_lock lock(lock_);
  if (find(name) != nullptr) return cartly::fail(ErrCollectionExist);
  CARTLY_ASSIGN_OR_RETURN(std::unique_ptr<collectionFile> file,
                          collectionFile::open(join(path_, name + ".coll")));
  collection coll{name, std::move(file), {}};
  // Normally a new, empty file; one that appeared since Open is indexed so
  // that lookups by id stay right.
  if (coll.file->size() > 0) CARTLY_RETURN_IF_ERROR(loadIndex(*coll.file, coll.index));
  collections_.insert_or_assign(name, std::move(coll));
  return {};
}

Status storageImpl::DropCollection(const std::string& name) {
  std::unique_lock lock(lock_);
  collection* coll = find(name);
  if (coll == nullptr) return cartly::fail(ErrCollectionNotExist);
  // Remove first: when that fails the collection keeps its open file and
  // stays fully usable.
  if (::unlink(coll->file->path().c_str()) != 0) {
    return cartly::fail(osError("remove", coll->file->path(), errno));
  }
  Status closed = coll->file->close();
  collections_.erase(name);
  return closed;
}

Result<bool> storageImpl::HasCollection(const std::string& name) {
  std::shared_lock lock(lock_);
  return find(name) != nullptr;
}

Status storageImpl::IterateDocs(const std::string& collName, const docConsumer& consumer) {
  std::shared_lock lock(lock_);
  collection* coll = find(collName);
  if (coll == nullptr) return cartly::fail(ErrCollectionNotExist);
  return iterateDocs(*coll->file, consumer);
}

Result<std::vector<Document>> storageImpl::FindAll(const Query& q) {
  std::vector<Document> docs;
  CARTLY_RETURN_IF_ERROR(IterateDocs(q.collection(), [&](Document& doc) -> Status {
    if (q.satisfy(doc)) docs.push_back(std::move(doc));
    return {};
  }));
  return docs;
}

Result<std::optional<Document>> storageImpl::FindById(const std::string& collectionName,
                                                      const std::string& id) {
  std::unique_lock lock(lock_);
  collection* coll = find(collectionName);
  if (coll == nullptr) return cartly::fail(ErrCollectionNotExist);
  auto it = coll->index.find(id);
  if (it == coll->index.end()) return std::optional<Document>();
  const docPointer ptr = it->second;
  thread_local std::vector<char> buf;
  buf.resize(ptr.size + kReadPadding);
  std::size_t got = 0;
  while (got < ptr.size) {
    ssize_t n = ::pread(coll->file->fd(), buf.data() + got, ptr.size - got,
                        static_cast<off_t>(ptr.offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cartly::fail(osError("read", coll->file->path(), errno));
    if (n == 0)
      return cartly::fail(Error("read " + coll->file->path() + ": unexpected end of file"));
    got += static_cast<std::size_t>(n);
  }
  CARTLY_ASSIGN_OR_RETURN(Json fields, decodeObjectPadded(buf.data(), ptr.size));
  return std::optional<Document>(Document(std::move(fields)));
}

Result<std::pair<int, std::string>> storageImpl::createTemp(const std::string& name) {
  thread_local std::mt19937 rng{std::random_device{}()};
  for (;;) {
    std::string tmp = join(path_, name + ".coll" + std::to_string(rng()));
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, tmp};
    if (errno != EEXIST) return cartly::fail(osError("open", tmp, errno));
  }
}

Status storageImpl::replace(collection& coll, int tmpFd, const std::string& tmpPath) {
  if (::close(tmpFd) != 0) return cartly::fail(osError("close", tmpPath, errno));
  const std::string& target = coll.file->path();
  if (::rename(tmpPath.c_str(), target.c_str()) != 0) {
    return cartly::fail(osError("rename", tmpPath, errno));
  }
  // From here the new version is on disk. Should reopening fail, the
  // collection goes on with its previous handle and index.
  CARTLY_ASSIGN_OR_RETURN(std::unique_ptr<collectionFile> file, collectionFile::open(target));
  std::swap(coll.file, file);
  (void)file->close();  // the previous version; nothing was written through it
  return {};
}

Status storageImpl::Insert(const std::string& name, std::vector<Document> docs) {
  std::unique_lock lock(lock_);
  collection* coll = find(name);
  if (coll == nullptr) return cartly::fail(ErrCollectionNotExist);
  tempGuard tmp;
  CARTLY_ASSIGN_OR_RETURN(std::tie(tmp.fd, tmp.path), createTemp(name));
  CARTLY_RETURN_IF_ERROR(
      copyPrefix(coll->file->fd(), tmp.fd, coll->file->size(), coll->file->path(), tmp.path));
  recordWriter writer(tmp.fd, tmp.path, coll->file->size());
  std::vector<std::pair<std::string, docPointer>> added;
  added.reserve(docs.size());
  for (const Document& doc : docs) {
    CARTLY_ASSIGN_OR_RETURN(docPointer ptr, writer.write(doc));
    added.emplace_back(doc.ObjectId(), ptr);
  }
  CARTLY_RETURN_IF_ERROR(writer.flush());
  int fd = std::exchange(tmp.fd, -1);
  CARTLY_RETURN_IF_ERROR(replace(*coll, fd, tmp.path));
  tmp.renamed = true;
  for (auto& [id, ptr] : added) coll->index.insert_or_assign(std::move(id), ptr);
  return {};
}

Status storageImpl::replaceDocs(const std::string& name, const updateFn& update) {
  std::unique_lock lock(lock_);
  collection* coll = find(name);
  if (coll == nullptr) return cartly::fail(ErrCollectionNotExist);
  tempGuard tmp;
  CARTLY_ASSIGN_OR_RETURN(std::tie(tmp.fd, tmp.path), createTemp(name));
  recordWriter writer(tmp.fd, tmp.path, 0);
  docIndex index;
  index.reserve(coll->index.size());
  CARTLY_RETURN_IF_ERROR(iterateDocs(*coll->file, [&](Document& doc) -> Status {
    CARTLY_ASSIGN_OR_RETURN(std::optional<Document> out, update(doc));
    if (!out) return {};
    CARTLY_ASSIGN_OR_RETURN(docPointer ptr, writer.write(*out));
    // Keyed by the id as written, so that a changed "_id" moves the entry.
    index.insert_or_assign(out->ObjectId(), ptr);
    return {};
  }));
  CARTLY_RETURN_IF_ERROR(writer.flush());
  int fd = std::exchange(tmp.fd, -1);
  CARTLY_RETURN_IF_ERROR(replace(*coll, fd, tmp.path));
  tmp.renamed = true;
  coll->index = std::move(index);
  return {};
}

Status storageImpl::Update(const Query& q, const Json& updateMap) {
  if (!updateMap.is_object()) return cartly::fail(Error("marl: update map is not an object"));
  return replaceDocs(q.collection(), [&](Document& doc) -> Result<std::optional<Document>> {
    if (!q.satisfy(doc)) return std::optional<Document>(std::move(doc));
    Document changed = doc.Copy();
    for (auto it = updateMap.begin(); it != updateMap.end(); ++it)
      changed.Set(it.key(), it.value());
    return std::optional<Document>(std::move(changed));
  });
}

Status storageImpl::Delete(const Query& q) {
  return replaceDocs(q.collection(), [&](Document& doc) -> Result<std::optional<Document>> {
    if (q.satisfy(doc)) return std::optional<Document>();
    return std::optional<Document>(std::move(doc));
  });
}

Status storageImpl::DeleteById(const std::string& collectionName, const std::string& id) {
  return replaceDocs(collectionName, [&](Document& doc) -> Result<std::optional<Document>> {
    if (doc.ObjectId() == id) return std::optional<Document>();
    return std::optional<Document>(std::move(doc));
  });
}

std::optional<docIndex> storageImpl::indexOf(const std::string& name) {
  std::shared_lock lock(lock_);
  collection* coll = find(name);
  if (coll == nullptr) return std::nullopt;
  return coll->index;
}

}  // namespace marl
