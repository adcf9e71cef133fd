/*
 * Describes which documents of one collection are meant and leaves the work to the storage engine.
 * The engine gets the query itself for findAll, update and remove and calls satisfy() on each
 * document it walks.
 */
#include "marl/query.h"

#include "marl/storage.h"

namespace marl {

Query::Query(StorageEngine* engine, std::string collection, std::optional<Criteria> criteria)
    : engine_(engine), collection_(std::move(collection)), criteria_(std::move(criteria)) {}

// Leaves this query unchanged; further criteria are joined to the existing ones by andAlso.
Query Query::where(const Criteria& c) const {
  return Query(engine_, collection_, criteria_ ? criteria_->andAlso(c) : c);
}

Result<std::vector<Document>> Query::findAll() const {
  return engine_->findAll(*this);
}

Result<std::size_t> Query::count() const {
  std::size_t n = 0;
  CARTLY_RETURN_IF_ERROR(engine_->iterateDocs(collection_, [&](Document& doc) -> Status {
    if (satisfy(doc)) ++n;
    return {};
  }));
  return n;
}

// Looks up by id alone; the criteria are not applied, and the same holds for deleteById.
Result<std::optional<Document>> Query::findById(const std::string& id) const {
  return engine_->findById(collection_, id);
}

Status Query::update(const Json& updateMap) const {
  return engine_->update(*this, updateMap);
}

Status Query::remove() const {
  return engine_->remove(*this);
}

Status Query::deleteById(const std::string& id) const {
  return engine_->deleteById(collection_, id);
}

bool Query::satisfy(const Document& doc) const {
  return !criteria_ || (*criteria_)(doc);
}

}  // namespace marl
