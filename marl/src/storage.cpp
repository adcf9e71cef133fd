#include "marl/storage.h"

#include <fcntl.h>

#include <cerrno>
#include <random>
#include <utility>

#include "collection_file.h"
#include "util.h"

namespace marl {

const Error kErrCollectionExist("collection already exist");
const Error kErrCollectionNotExist("no such collection");

struct StorageEngine::Collection {
  std::string name;
  std::unique_ptr<CollectionFile> file;  // never null; replaced by every change
  DocIndex index;                        // id -> last record written with that id
};

namespace {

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

// Creates the temporary for the collection `name` in `dir`: "<name>.coll"
// and a random number, made exclusively with mode 0600.
Status createTemp(const std::string& dir, const std::string& name, cartly::TempFile& tmp) {
  thread_local std::mt19937 rng{std::random_device{}()};
  for (;;) {
    std::string path = join(dir, name + ".coll" + std::to_string(rng()));
    if (tmp.create(path, O_RDWR | O_EXCL) == 0) return {};
    if (errno != EEXIST) return cartly::fail(osError("open", path, errno));
  }
}

// Puts the written temporary in place of the collection's file and swaps in
// the reopened file. `swapped` tells whether the collection now has the new
// file, so that the caller moves its index along. A failure before the rename
// leaves the collection as it was; should reopening fail after it, the
// collection goes on with its previous handle; a failure to force the
// directory comes after the swap and is still returned.
Status swapIn(const std::string& dir, std::unique_ptr<CollectionFile>& current,
              cartly::TempFile& tmp, bool& swapped) {
  swapped = false;
  const std::string target = current->path();
  return cartly::replaceWith(tmp, target, dir, replaceError, [&]() -> Status {
    CARTLY_ASSIGN_OR_RETURN(std::unique_ptr<CollectionFile> file,
                            CollectionFile::open(tmp.fs(), target));
    std::swap(current, file);
    swapped = true;
    (void)file->close();  // the previous version; nothing was written through it
    return {};
  });
}

}  // namespace

StorageEngine::StorageEngine() : fs_(cartly::defaultFileSystem()) {}
StorageEngine::StorageEngine(cartly::FileSystem& fs) : fs_(fs) {}
StorageEngine::~StorageEngine() = default;

StorageEngine::Collection* StorageEngine::find(const std::string& name) {
  auto it = collections_.find(name);
  return it == collections_.end() ? nullptr : it->second.get();
}

Status StorageEngine::open(const std::string& path) {
  cartly::WriterLock lock(lock_);
  path_ = path;
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, listDir(fs_, path));
  for (const std::string& entry : names) {
    std::string filename = join(path, entry);
    if (isTemporary(entry)) {
      // Left behind by an interrupted change; the collection file beside it
      // still holds the previous version. A failed removal is harmless.
      (void)fs_.unlink(filename);
      continue;
    }
    CARTLY_ASSIGN_OR_RETURN(std::unique_ptr<CollectionFile> file,
                            CollectionFile::open(fs_, filename));
    auto coll = std::make_unique<Collection>(getBasename(entry), std::move(file), DocIndex{});
    CARTLY_RETURN_IF_ERROR(loadIndex(*coll->file, coll->index));
    std::string name = coll->name;
    collections_.insert_or_assign(std::move(name), std::move(coll));
  }
  return {};
}

Status StorageEngine::close() {
  cartly::WriterLock lock(lock_);
  for (auto& [name, coll] : collections_) CARTLY_RETURN_IF_ERROR(coll->file->close());
  return {};
}

Status StorageEngine::createCollection(const std::string& name) {
  cartly::WriterLock lock(lock_);
  if (find(name) != nullptr) return cartly::fail(kErrCollectionExist);
  CARTLY_ASSIGN_OR_RETURN(std::unique_ptr<CollectionFile> file,
                          CollectionFile::open(fs_, join(path_, name + ".coll")));
  auto coll = std::make_unique<Collection>(name, std::move(file), DocIndex{});
  // Normally a new, empty file; one that appeared since Open is indexed so
  // that lookups by id stay right.
  if (coll->file->size() > 0) CARTLY_RETURN_IF_ERROR(loadIndex(*coll->file, coll->index));
  // Registered only once its name is on stable storage; a failure leaves an
  // empty file that the next createCollection takes as it is.
  CARTLY_RETURN_IF_ERROR(syncDir(fs_, path_));
  collections_.insert_or_assign(name, std::move(coll));
  return {};
}

Status StorageEngine::dropCollection(const std::string& name) {
  cartly::WriterLock lock(lock_);
  Collection* coll = find(name);
  if (coll == nullptr) return cartly::fail(kErrCollectionNotExist);
  // Remove first: when that fails the collection keeps its open file and
  // stays fully usable.
  if (fs_.unlink(coll->file->path()) != 0) {
    return cartly::fail(osError("remove", coll->file->path(), errno));
  }
  Status closed = coll->file->close();
  collections_.erase(name);
  CARTLY_RETURN_IF_ERROR(closed);
  return syncDir(fs_, path_);
}

Result<bool> StorageEngine::hasCollection(const std::string& name) {
  cartly::ReaderLock lock(lock_);
  return find(name) != nullptr;
}

Status StorageEngine::iterateDocs(const std::string& collName, const DocConsumer& consumer) {
  cartly::ReaderLock lock(lock_);
  Collection* coll = find(collName);
  if (coll == nullptr) return cartly::fail(kErrCollectionNotExist);
  return forEachDoc(*coll->file, consumer);
}

Status StorageEngine::iterateRecords(const std::string& collName, const RecordConsumer& consumer) {
  cartly::ReaderLock lock(lock_);
  Collection* coll = find(collName);
  if (coll == nullptr) return cartly::fail(kErrCollectionNotExist);
  return forEachRecord(*coll->file, consumer);
}

Result<std::vector<Document>> StorageEngine::findAll(const Query& q) {
  std::vector<Document> docs;
  CARTLY_RETURN_IF_ERROR(iterateDocs(q.collection(), [&](Document& doc) -> Status {
    if (q.satisfy(doc)) docs.push_back(std::move(doc));
    return {};
  }));
  return docs;
}

Result<std::optional<Document>> StorageEngine::findById(const std::string& collectionName,
                                                        const std::string& id) {
  cartly::WriterLock lock(lock_);
  Collection* coll = find(collectionName);
  if (coll == nullptr) return cartly::fail(kErrCollectionNotExist);
  auto it = coll->index.find(id);
  if (it == coll->index.end()) return std::optional<Document>();
  CARTLY_ASSIGN_OR_RETURN(Document doc, readDoc(*coll->file, it->second));
  return std::optional<Document>(std::move(doc));
}

Status StorageEngine::insert(const std::string& name, std::vector<Document> docs) {
  cartly::WriterLock lock(lock_);
  Collection* coll = find(name);
  if (coll == nullptr) return cartly::fail(kErrCollectionNotExist);
  cartly::TempFile tmp(fs_);
  CARTLY_RETURN_IF_ERROR(createTemp(path_, name, tmp));
  CARTLY_RETURN_IF_ERROR(copyPrefix(fs_, coll->file->fd(), tmp.fd(), coll->file->size(),
                                    coll->file->path(), tmp.path()));
  RecordWriter writer(fs_, tmp.fd(), tmp.path(), coll->file->size());
  std::vector<std::pair<std::string, DocPointer>> added;
  added.reserve(docs.size());
  for (const Document& doc : docs) {
    CARTLY_ASSIGN_OR_RETURN(DocPointer ptr, writer.write(doc));
    added.emplace_back(doc.objectId(), ptr);
  }
  CARTLY_RETURN_IF_ERROR(writer.flush());
  bool swapped;
  Status replaced = swapIn(path_, coll->file, tmp, swapped);
  if (swapped) {
    for (auto& [id, ptr] : added) coll->index.insert_or_assign(std::move(id), ptr);
  }
  return replaced;
}

Status StorageEngine::replace(const std::string& name, std::vector<Document> docs) {
  cartly::WriterLock lock(lock_);
  Collection* coll = find(name);
  if (coll == nullptr) return cartly::fail(kErrCollectionNotExist);
  cartly::TempFile tmp(fs_);
  CARTLY_RETURN_IF_ERROR(createTemp(path_, name, tmp));
  RecordWriter writer(fs_, tmp.fd(), tmp.path(), 0);
  DocIndex index;
  index.reserve(docs.size());
  for (const Document& doc : docs) {
    CARTLY_ASSIGN_OR_RETURN(DocPointer ptr, writer.write(doc));
    index.insert_or_assign(doc.objectId(), ptr);
  }
  CARTLY_RETURN_IF_ERROR(writer.flush());
  bool swapped;
  Status replaced = swapIn(path_, coll->file, tmp, swapped);
  if (swapped) coll->index = std::move(index);
  return replaced;
}

Status StorageEngine::replaceDocs(const std::string& name, const UpdateFn& update) {
  cartly::WriterLock lock(lock_);
  Collection* coll = find(name);
  if (coll == nullptr) return cartly::fail(kErrCollectionNotExist);
  cartly::TempFile tmp(fs_);
  CARTLY_RETURN_IF_ERROR(createTemp(path_, name, tmp));
  RecordWriter writer(fs_, tmp.fd(), tmp.path(), 0);
  DocIndex index;
  index.reserve(coll->index.size());
  CARTLY_RETURN_IF_ERROR(forEachDoc(*coll->file, [&](Document& doc) -> Status {
    CARTLY_ASSIGN_OR_RETURN(std::optional<Document> out, update(doc));
    if (!out) return {};
    CARTLY_ASSIGN_OR_RETURN(DocPointer ptr, writer.write(*out));
    // Keyed by the id as written, so that a changed "_id" moves the entry.
    index.insert_or_assign(out->objectId(), ptr);
    return {};
  }));
  CARTLY_RETURN_IF_ERROR(writer.flush());
  bool swapped;
  Status replaced = swapIn(path_, coll->file, tmp, swapped);
  if (swapped) coll->index = std::move(index);
  return replaced;
}

Status StorageEngine::update(const Query& q, const Json& updateMap) {
  if (!updateMap.is_object()) return cartly::fail(Error("marl: update map is not an object"));
  return replaceDocs(q.collection(), [&](Document& doc) -> Result<std::optional<Document>> {
    if (!q.satisfy(doc)) return std::optional<Document>(std::move(doc));
    Document changed = doc.copy();
    for (auto it = updateMap.begin(); it != updateMap.end(); ++it)
      changed.set(it.key(), it.value());
    return std::optional<Document>(std::move(changed));
  });
}

Status StorageEngine::remove(const Query& q) {
  return replaceDocs(q.collection(), [&](Document& doc) -> Result<std::optional<Document>> {
    if (q.satisfy(doc)) return std::optional<Document>();
    return std::optional<Document>(std::move(doc));
  });
}

Status StorageEngine::deleteById(const std::string& collectionName, const std::string& id) {
  return replaceDocs(collectionName, [&](Document& doc) -> Result<std::optional<Document>> {
    if (doc.objectId() == id) return std::optional<Document>();
    return std::optional<Document>(std::move(doc));
  });
}

std::optional<DocIndex> StorageEngine::indexOf(const std::string& name) {
  cartly::ReaderLock lock(lock_);
  Collection* coll = find(name);
  if (coll == nullptr) return std::nullopt;
  return coll->index;
}

}  // namespace marl
