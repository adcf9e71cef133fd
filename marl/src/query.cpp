#include "marl/query.h"

#include "marl/storage.h"

namespace marl {

Query::Query(StorageEngine* engine, std::string collection, std::optional<Criteria> criteria)
    : engine_(engine), collection_(std::move(collection)), criteria_(std::move(criteria)) {}

Query Query::Where(const Criteria& c) const {
  return Query(engine_, collection_, criteria_ ? criteria_->And(c) : c);
}

Result<std::vector<Document>> Query::FindAll() const {
  return engine_->FindAll(*this);
}

Result<std::size_t> Query::Count() const {
  std::size_t n = 0;
  CARTLY_RETURN_IF_ERROR(engine_->IterateDocs(collection_, [&](Document& doc) -> Status {
    if (satisfy(doc)) ++n;
    return {};
  }));
  return n;
}

Result<std::optional<Document>> Query::FindById(const std::string& id) const {
  return engine_->FindById(collection_, id);
}

Status Query::Update(const Json& updateMap) const {
  return engine_->Update(*this, updateMap);
}

Status Query::Delete() const {
  return engine_->Delete(*this);
}

Status Query::DeleteById(const std::string& id) const {
  return engine_->DeleteById(collection_, id);
}

bool Query::satisfy(const Document& doc) const {
  return !criteria_ || (*criteria_)(doc);
}

}  // namespace marl
