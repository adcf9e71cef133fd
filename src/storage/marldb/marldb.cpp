#include "storage/marldb/marldb.h"

#include <optional>
#include <utility>

#include "marl/criteria.h"
#include "marl/storage.h"

namespace cartly {

namespace {

constexpr const char* kCache = "cache";
constexpr const char* kOriginal = "original";
constexpr const char* kQueue = "queue";

// A list document: the list's JSON form (which fixes how items, null item
// sequences and odd texts are written), as a marl value.
marl::Json listDocumentFields(const List& list) {
  return marl::Json::parse(toJson(list), nullptr, /*allow_exceptions=*/false);
}

Result<List> readList(const marl::Document& doc) {
  List list;
  Status read = doc.UnmarshalWith([&list](std::string_view json) -> Status {
    CARTLY_ASSIGN_OR_RETURN(list, parseList(json));
    return {};
  });
  if (!read) return fail(read.error());
  return list;
}

marl::Query byName(const marl::DB& db, const std::string& collection, const std::string& name) {
  return db.Query(collection).Where(marl::Field("name").Eq(name));
}

void appendValue(std::string& out, const marl::Json& value) {
  switch (value.type()) {
    case marl::Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendValue(out, member);
      }
      out += '}';
      break;
    }
    case marl::Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ' ';
        first = false;
        appendValue(out, element);
      }
      out += ']';
      break;
    }
    case marl::Json::value_t::string:
      out += value.get_ref<const std::string&>();
      break;
    default: {
      // Numbers, booleans and null in the store's own form (5, -1.5, true, null).
      auto text = marl::encodeJSON(value);
      out += text ? *text : value.dump();
      break;
    }
  }
}

}  // namespace

std::string formatDocValue(const marl::Json& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

MarlDB::MarlDB(marl::DB db, std::string name) : db_(std::move(db)), name_(std::move(name)) {}

Result<std::shared_ptr<MarlDB>> NewMarlDB(const std::string& dir) {
  auto opened = marl::Open(dir);
  if (!opened) return fail(errorf("opening {}: {}", dir, opened.error()));
  std::shared_ptr<MarlDB> db(new MarlDB(std::move(*opened), dir));
  for (const char* collection : {kCache, kOriginal, kQueue}) {
    auto has = db->db_.HasCollection(collection);
    if (!has) return fail(errorf("collection {}: {}", collection, has.error()));
    if (*has) continue;
    Status created = db->db_.CreateCollection(collection);
    if (!created) return fail(errorf("collection {}: {}", collection, created.error()));
  }
  return db;
}

Status MarlDB::Close() {
  return db_.Close();
}

Status MarlDB::DropCollection(const std::string& collection) {
  std::lock_guard lock(mu_);
  return db_.DropCollection(collection);
}

Result<std::string> MarlDB::Store(const std::string& collection, const List& list) {
  std::lock_guard lock(mu_);
  marl::Query query = byName(db_, collection, list.Name);
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found, query.FindAll());
  marl::Json fields = listDocumentFields(list);
  if (!found.empty()) {
    // Only the items change; the stored group and id stay.
    CARTLY_RETURN_IF_ERROR(query.Update(marl::Json{{"items", fields["items"]}}));
    return found.front().ObjectId();
  }
  marl::Document doc(std::move(fields));
  return db_.InsertOne(collection, doc);
}

Result<List> MarlDB::Get(const std::string& collection, const std::string& name) {
  std::lock_guard lock(mu_);
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found,
                          byName(db_, collection, name).FindAll());
  // No document, or several: neither names one list.
  if (found.size() != 1) return fail(notFoundError(collection, name));
  return readList(found.front());
}

Status MarlDB::Replace(const std::string& collection, const std::vector<List>& lists) {
  std::lock_guard lock(mu_);
  // A collection that was dropped before is simply created again.
  Status dropped = db_.DropCollection(collection);
  if (!dropped && !is(dropped.error(), marl::ErrCollectionNotExist)) return dropped;
  CARTLY_RETURN_IF_ERROR(db_.CreateCollection(collection));
  std::vector<marl::Document> docs;
  docs.reserve(lists.size());
  for (const List& list : lists) docs.emplace_back(listDocumentFields(list));
  return db_.Insert(collection, docs);
}

Status MarlDB::Queue(const std::string& cacheKey, const std::string& originalKey) {
  std::lock_guard lock(mu_);
  marl::Document entry(marl::Json{{kCache, cacheKey}, {kOriginal, originalKey}});
  auto inserted = db_.InsertOne(kQueue, entry);
  if (!inserted) return fail(inserted.error());
  return {};
}

Status MarlDB::Lists(const std::string& collection, const std::function<void(List)>& f) {
  std::vector<marl::Document> docs;
  {
    std::lock_guard lock(mu_);
    auto found = db_.Query(collection).FindAll();
    if (!found) return fail(errorf("collection {}: {}", collection, found.error()));
    docs = std::move(*found);
  }
  for (const marl::Document& doc : docs) {
    auto list = readList(doc);
    if (!list) return fail(errorf("{}: {}", list.error(), formatDocValue(doc.fields())));
    f(std::move(*list));
  }
  return {};
}

Result<List> MarlDB::getByID(const std::string& container, const std::string& ids) {
  auto found = db_.Query(container).FindById(ids);
  if (!found) {
    if (is(found.error(), marl::ErrCollectionNotExist)) return fail(notFoundError(container, ids));
    return fail(errorf("error finding by id {} in {}: {}", ids, container, found.error()));
  }
  if (!found->has_value()) return fail(notFoundError(container, ids));
  auto list = readList(**found);
  if (!list) return fail(errorf("error unmarshaling document: {}", list.error()));
  return list;
}

Status MarlDB::PopAll(const std::function<Status(List cache, List original)>& f) {
  std::lock_guard walk(popMu_);
  std::vector<marl::Document> entries;
  {
    std::lock_guard lock(mu_);
    auto found = db_.Query(kQueue).FindAll();
    if (!found) return fail(errorf("PopAll error feching queue contents: {}", found.error()));
    entries = std::move(*found);
  }
  for (const marl::Document& entry : entries) {
    std::optional<List> cache;
    std::optional<List> original;
    {
      std::lock_guard lock(mu_);
      for (const char* container : {kCache, kOriginal}) {
        marl::Json id = entry.Get(container);
        if (!id.is_string()) {
          return fail(
              errorf("database corruption ({} | {}); expected a string id, got {}. doc = {}", name_,
                     container, formatDocValue(id), formatDocValue(entry.fields())));
        }
        CARTLY_ASSIGN_OR_RETURN(List list, getByID(container, id.get<std::string>()));
        (container == kCache ? cache : original) = std::move(list);
      }
    }
    Status sent = f(std::move(*cache), std::move(*original));
    if (!sent) return fail(errorf("callback returned error: {}", sent.error()));
    std::lock_guard lock(mu_);
    Status deleted = db_.Query(kQueue).DeleteById(entry.ObjectId());
    if (!deleted) {
      return fail(errorf("error deleting {} from {}: {}", formatDocValue(entry.Get(kOriginal)),
                         kQueue, deleted.error()));
    }
  }
  return {};
}

Status MarlDB::CreateCollection(const std::string& name) {
  std::lock_guard lock(mu_);
  return db_.CreateCollection(name);
}

Result<bool> MarlDB::HasCollection(const std::string& name) {
  return db_.HasCollection(name);
}

Status MarlDB::Insert(const std::string& collectionName, std::span<marl::Document> docs) {
  std::lock_guard lock(mu_);
  return db_.Insert(collectionName, docs);
}

Result<std::string> MarlDB::InsertOne(const std::string& collectionName, marl::Document& doc) {
  std::lock_guard lock(mu_);
  return db_.InsertOne(collectionName, doc);
}

marl::Query MarlDB::Query(const std::string& name) const {
  return db_.Query(name);
}

}  // namespace cartly
