// The storage engine: keeps the collections of one database, each in one file
// of records in the database directory (marl/FORMAT.md), with an index from
// object id to where its record lies in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/file_system.h"
#include "base/thread_annotations.h"
#include "marl/document.h"
#include "marl/query.h"

namespace marl {

// "collection already exist": createCollection of a registered name.
extern const Error kErrCollectionExist;
// "no such collection": any operation naming a collection that is not registered.
extern const Error kErrCollectionNotExist;

// Takes one stored document (a fresh copy the consumer may keep or change);
// an error ends the walk and is returned by it.
using DocConsumer = std::function<Status(Document&)>;
// Takes the text of one stored record (its LF not counted), valid only during
// the call; an error ends the walk and is returned by it.
using RecordConsumer = std::function<Status(std::string_view record)>;

// Where one record lies in its collection file.
struct DocPointer {
  uint64_t offset = 0;  // first byte of the record
  uint32_t size = 0;    // length of the JSON text, LF not counted
  bool operator==(const DocPointer&) const = default;
};

// Object id -> the last record written with that id (a record without a
// string "_id" counts under "").
using DocIndex = std::unordered_map<std::string, DocPointer>;

// Every operation is safe to call from several threads; an operation is
// atomic on its own, a sequence of them is not. Callables passed in run under
// the engine's lock and must not call the same engine. Open runs before the
// engine is shared and Close after all other use has ended. Every operation
// that names a collection gives kErrCollectionNotExist when the name is not
// registered (hasCollection excepted).
class StorageEngine {
 public:
  // An engine with no collections yet, on the real file system.
  StorageEngine();
  // The same on `fs`, which must outlive the engine.
  explicit StorageEngine(cartly::FileSystem& fs);
  ~StorageEngine();
  StorageEngine(const StorageEngine&) = delete;
  StorageEngine& operator=(const StorageEngine&) = delete;

  // Registers every collection stored in the directory `path` and removes
  // the temporaries that interrupted changes left there. Any entry that is
  // not a readable collection file fails the call.
  Status open(const std::string& path);
  // Releases every collection's file; the first failure is returned and
  // leaves the rest open. The engine is not used afterwards. An engine
  // destroyed without Close releases its files all the same.
  Status close();

  // A new, empty collection in the file "<name>.coll"; kErrCollectionExist
  // when the name is registered.
  Status createCollection(const std::string& name);
  // Removes the collection with all its documents. When its file cannot be
  // removed the collection stays registered and usable, and the error is
  // returned.
  Status dropCollection(const std::string& name);
  // Whether the name is registered. Never fails.
  Result<bool> hasCollection(const std::string& name);

  // Appends `docs` (each already carrying its "_id") in the order given, all
  // or none.
  Status insert(const std::string& collection, std::vector<Document> docs);
  // Puts exactly `docs` (each already carrying its "_id"), in the order given,
  // in place of the collection's documents: the new version is written
  // completely beside the file and renamed over it, so the file holds either
  // every previous document or exactly `docs`, also after a crash.
  Status replace(const std::string& collection, std::vector<Document> docs);
  // Calls `consumer` with every stored document in stored order.
  Status iterateDocs(const std::string& collName, const DocConsumer& consumer);
  // Calls `consumer` with the text of every stored record in stored order,
  // as it lies in the file: for a caller that reads records itself rather
  // than have each one decoded into a Document.
  Status iterateRecords(const std::string& collName, const RecordConsumer& consumer);
  // The documents that satisfy `q`, in stored order.
  Result<std::vector<Document>> findAll(const Query& q);
  // The document stored under `id` (the last one written with that id), or
  // none when the id is not stored.
  Result<std::optional<Document>> findById(const std::string& collectionName,
                                           const std::string& id);
  // Sets every (path, value) of `updateMap` on the documents that satisfy `q`.
  Status update(const Query& q, const Json& updateMap);
  // Removes the documents that satisfy `q`.
  Status remove(const Query& q);
  // Removes the documents stored under `id`; a missing id is no error.
  Status deleteById(const std::string& collectionName, const std::string& id);

  // A copy of the collection's index as it stands, or none when the name is
  // not registered.
  std::optional<DocIndex> indexOf(const std::string& name);

 private:
  struct Collection;
  // Gives the document to write in place of a stored one, or none to drop it.
  using UpdateFn = std::function<Result<std::optional<Document>>(Document&)>;

  // Writes the collection anew with what `update` makes of each document.
  Status replaceDocs(const std::string& name, const UpdateFn& update);
  // The registered collection, or null.
  Collection* find(const std::string& name) REQUIRES_SHARED(lock_);

  cartly::FileSystem& fs_;  // every file-system call goes through it
  // Shared: walks, hasCollection, indexOf; exclusive: all else.
  cartly::SharedMutex lock_;
  std::string path_ GUARDED_BY(lock_);  // the database directory
  // Values never null.
  std::map<std::string, std::unique_ptr<Collection>> collections_ GUARDED_BY(lock_);
};

}  // namespace marl
