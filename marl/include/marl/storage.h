// The seam between documents and queries and the storage that keeps them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "marl/document.h"
#include "marl/query.h"

namespace marl {

// "collection already exist": CreateCollection of a registered name.
extern const Error ErrCollectionExist;
// "no such collection": any operation naming a collection that is not registered.
extern const Error ErrCollectionNotExist;

// Takes one stored document (a fresh copy the consumer may keep or change);
// an error ends the walk and is returned by it.
using docConsumer = std::function<Status(Document&)>;

// A storage engine keeps the collections of one database. Every operation is
// safe to call from several threads; an operation is atomic on its own, a
// sequence of them is not. Callables passed in run under the engine's lock and
// must not call the same engine. Open runs before the engine is shared and
// Close after all other use has ended.
class StorageEngine {
 public:
  virtual ~StorageEngine() = default;

  // Releases every collection's file. The engine is not used afterwards.
  virtual Status Close() = 0;
  // A new, empty collection; ErrCollectionExist when the name is registered.
  virtual Status CreateCollection(const std::string& name) = 0;
  // Removes the documents that satisfy `q`.
  virtual Status Delete(const Query& q) = 0;
  // Removes the documents stored under `id`; a missing id is no error.
  virtual Status DeleteById(const std::string& collectionName, const std::string& id) = 0;
  // Removes the collection with all its documents. When its file cannot be
  // removed the collection stays registered and usable, and the error is
  // returned.
  virtual Status DropCollection(const std::string& name) = 0;
  // The documents that satisfy `q`, in stored order.
  virtual Result<std::vector<Document>> FindAll(const Query& q) = 0;
  // The document stored under `id` (the last one written with that id), or
  // none when the id is not stored.
  virtual Result<std::optional<Document>> FindById(const std::string& collectionName,
                                                   const std::string& id) = 0;
  // Whether the name is registered. Never fails.
  virtual Result<bool> HasCollection(const std::string& name) = 0;
  // Appends `docs` (each already carrying its "_id") in the order given, all
  // or none.
  virtual Status Insert(const std::string& collection, std::vector<Document> docs) = 0;
  // Calls `consumer` with every stored document in stored order.
  virtual Status IterateDocs(const std::string& collName, const docConsumer& consumer) = 0;
  // Registers every collection stored in the directory `path`.
  virtual Status Open(const std::string& path) = 0;
  // Sets every (path, value) of `updateMap` on the documents that satisfy `q`.
  virtual Status Update(const Query& q, const Json& updateMap) = 0;
};

// The file-backed engine, with no collections yet (see marl/FORMAT.md).
std::unique_ptr<StorageEngine> newStorageImpl();

}  // namespace marl
