/*
 * Opens a database directory and writes documents to its collections through one storage engine.
 * Every write first passes through withNewIds, which round-trips each document as JSON and gives
 * it a new id, and only then reaches the engine. Reads start from the Query that query() builds on
 * the same engine.
 */
#include "marl/db.h"

#include "util.h"

namespace marl {

Db::Db(std::string dir, cartly::FileSystem& fs)
    : dir_(std::move(dir)), engine_(std::make_unique<StorageEngine>(fs)) {}

namespace {

// Normalized copies of `docs`, each with a fresh "_id" that the caller's
// document receives as well.
Result<std::vector<Document>> withNewIds(std::span<Document> docs) {
  std::vector<Document> stored;
  stored.reserve(docs.size());
  for (Document& doc : docs) {
    // A value JSON cannot hold, such as NaN, fails here, and then nothing of the batch reaches the
    // engine.
    CARTLY_ASSIGN_OR_RETURN(Json fields, normalize(doc.fields()));
    Document copy(std::move(fields));
    std::string id = newObjectId();
    copy.set("_id", id);
    doc.set("_id", std::move(id));
    stored.push_back(std::move(copy));
  }
  return stored;
}

}  // namespace

// The Query keeps a bare pointer to the engine, so it must not be used after the engine is
// destroyed.
marl::Query Db::query(const std::string& name) const {
  return marl::Query(engine_.get(), name);
}

Status Db::insert(const std::string& collectionName, std::span<Document> docs) {
  CARTLY_ASSIGN_OR_RETURN(std::vector<Document> stored, withNewIds(docs));
  return engine_->insert(collectionName, std::move(stored));
}

Status Db::replace(const std::string& collectionName, std::span<Document> docs) {
  CARTLY_ASSIGN_OR_RETURN(std::vector<Document> stored, withNewIds(docs));
  return engine_->replace(collectionName, std::move(stored));
}

Result<std::string> Db::insertOne(const std::string& collectionName, Document& doc) {
  CARTLY_RETURN_IF_ERROR(insert(collectionName, std::span<Document>(&doc, 1)));
  return doc.objectId();
}

Result<Db> open(const std::string& dir, cartly::FileSystem& fs) {
  CARTLY_RETURN_IF_ERROR(makeDirIfNotExists(fs, dir));
  Db db(dir, fs);
  CARTLY_RETURN_IF_ERROR(db.engine().open(dir));
  return db;
}

}  // namespace marl
