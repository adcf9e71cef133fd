// Queries: immutable requests on one collection. Every refinement returns a
// new query; a query can be kept and run any number of times, from several
// threads, and each run reads the collection afresh.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "marl/criteria.h"
#include "marl/document.h"

namespace marl {

class StorageEngine;

class Query {
 public:
  // `engine` is not owned and must outlive the query (it is the database's).
  Query(StorageEngine* engine, std::string collection, std::optional<Criteria> criteria = {});

  // A query on the same collection selecting by this query's criteria And `c`
  // (or `c` alone when there are none). This query does not change.
  Query where(const Criteria& c) const;

  // The documents that satisfy the query, in stored order.
  // kErrCollectionNotExist when the collection is not registered.
  Result<std::vector<Document>> findAll() const;
  // The number of documents findAll gives.
  Result<std::size_t> count() const;
  // The document stored under `id`, ignoring the criteria; none (and no error)
  // when the id is not stored.
  Result<std::optional<Document>> findById(const std::string& id) const;
  // Sets every (path, value) of the object `updateMap` on each document that
  // satisfies the query. Paths are applied in byte order, so "a" comes before
  // "a.b". Setting "_id" moves the document to its new id.
  Status update(const Json& updateMap) const;
  // Removes every document that satisfies the query (all without criteria).
  Status remove() const;
  // Removes the documents stored under `id`, ignoring the criteria; an id that
  // is not stored is no error.
  Status deleteById(const std::string& id) const;

  // True when there are no criteria, else the criteria's answer.
  bool satisfy(const Document& doc) const;

  const std::string& collection() const { return collection_; }
  const std::optional<Criteria>& criteria() const { return criteria_; }
  StorageEngine* engine() const { return engine_; }

 private:
  StorageEngine* engine_;
  std::string collection_;
  std::optional<Criteria> criteria_;  // none: every document
};

}  // namespace marl
