// marl: an embedded store of named collections of JSON documents, one
// directory per database and one file per collection.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/file_system.h"
#include "marl/criteria.h"
#include "marl/document.h"
#include "marl/query.h"
#include "marl/storage.h"

namespace marl {

// An open database. Usable from a successful Open until Close; safe to use
// from several threads (the engine serialises its operations). Queries made
// from it hold a pointer to its engine: the DB must outlive them. Movable.
class Db {
 public:
  // A database on `dir` whose engine has no collections yet; Open makes one
  // and opens its engine. `fs` must outlive the database.
  explicit Db(std::string dir, cartly::FileSystem& fs = cartly::defaultFileSystem());

  Status createCollection(const std::string& name) { return engine_->createCollection(name); }
  Status dropCollection(const std::string& name) { return engine_->dropCollection(name); }
  Result<bool> hasCollection(const std::string& name) { return engine_->hasCollection(name); }
  Status close() { return engine_->close(); }

  // A query on the collection `name` without criteria. Nothing is looked up
  // yet: a missing collection shows as kErrCollectionNotExist when it runs.
  marl::Query query(const std::string& name) const;

  // Stores normalized copies of `docs` after the collection's documents. Each
  // caller's document gets a fresh "_id" (replacing any it had), also when a
  // later step fails. A document that cannot be normalized fails the call
  // before anything is stored.
  Status insert(const std::string& collectionName, std::span<Document> docs);
  // Insert of one document; gives its new "_id".
  Result<std::string> insertOne(const std::string& collectionName, Document& doc);
  // Puts normalized copies of `docs` in place of every document of the
  // collection, in one atomic step (StorageEngine::replace). Ids are given as
  // by Insert; a document that cannot be normalized or stored fails the call
  // before anything changes.
  Status replace(const std::string& collectionName, std::span<Document> docs);

  const std::string& dir() const { return dir_; }
  // The engine itself, for what the DB does not pass on (walks, the index).
  // Lives as long as the DB.
  StorageEngine& engine() { return *engine_; }

 private:
  std::string dir_;
  // Never null. On the heap so that moving the DB leaves its queries' engine
  // pointer valid.
  std::unique_ptr<StorageEngine> engine_;
};

// Opens the database in the directory `dir`, creating that directory (one
// level) when it is missing, and registers the collections stored there. Every
// file-system call goes through `fs`, which must outlive the database.
Result<Db> open(const std::string& dir, cartly::FileSystem& fs = cartly::defaultFileSystem());

}  // namespace marl
