/*
 * Reads stored documents back as lists, compares a collection's documents with given ones and
 * finds the documents of a list key. The search queries by name, then computes each hit's own key
 * and drops those that differ. Nothing here writes to the database.
 */
#include "storage/marl_db/list_documents.h"

#include <memory>
#include <string_view>
#include <utility>

#include "marl/criteria.h"

namespace cartly {

namespace {

marl::Query byName(const marl::Db& db, const std::string& collection, const std::string& name) {
  return db.query(collection).where(marl::field("name").eq(name));
}

// The listKey of a stored list document, from its name and details alone.
std::string keyOfDocument(const marl::Document& doc) {
  // A value that isn't text counts as empty, so an odd document still gets a key and no error.
  auto text = [](const marl::Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  List shell{.name = text(doc.get("name"))};
  if (const marl::Json& details = doc.get("details"); details.is_object()) {
    shell.details =
        ListDetails{.uuid = details.contains("uuid") ? text(details["uuid"]) : "",
                    .marker = details.contains("marker") ? text(details["marker"]) : ""};
  }
  return listKey(shell);
}

}  // namespace

Result<List> readList(const marl::Document& doc) {
  List list;
  Status read = doc.unmarshalWith([&list](std::string_view json) -> Status {
    CARTLY_ASSIGN_OR_RETURN(list, parseList(json));
    return {};
  });
  if (!read) return fail(Error(read.error().message(), std::make_shared<const NotAListDocument>()));
  return list;
}

bool sameDocuments(const std::vector<marl::Document>& stored,
                   const std::vector<marl::Document>& fields) {
  if (stored.size() != fields.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    marl::Json bare = stored[i].fields();
    // Erased from a copy; the stored document keeps its id.
    bare.erase("_id");
    if (!marl::deepEqual(bare, fields[i].fields())) return false;
  }
  return true;
}

Result<std::vector<marl::Document>> findByKey(const marl::Db& db, const std::string& collection,
                                              const std::string& key) {
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found, byName(db, collection, key).findAll());
  // The sizes differ only when the key holds more than the name. Without this check a plain key
  // would run the same query twice and return each document twice.
  if (std::string_view name = listNameOfKey(key); name.size() != key.size()) {
    CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> named,
                            byName(db, collection, std::string(name)).findAll());
    for (marl::Document& doc : named) found.push_back(std::move(doc));
  }
  // Lists with different identities can share a name, so a name match alone doesn't prove the key.
  std::erase_if(found, [&](const marl::Document& doc) { return keyOfDocument(doc) != key; });
  return found;
}

}  // namespace cartly
