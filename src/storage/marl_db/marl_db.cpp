#include "storage/marl_db/marl_db.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "marl/criteria.h"
#include "marl/storage.h"

namespace cartly {

namespace {

// The queue's collection, beside those of the two list collections.
constexpr const char* kQueue = "queue";
// Where queue entries that can't be resolved are kept, made when first needed.
constexpr const char* kDamaged = "damaged";
// The bytes the "_id" member adds to a record: `"_id":"<36 chars>",`.
constexpr std::size_t kIdMemberLength = 45;

// The marl collection that holds `collection`.
std::string collectionFile(Collection collection) {
  return std::string(collectionName(collection));
}

// A list document: the list's JSON form (which fixes how items, null item
// sequences and odd texts are written), as a marl value.
marl::Json listDocumentFields(const List& list) {
  return marl::Json::parse(toJson(list), nullptr, /*allow_exceptions=*/false);
}

Result<List> readList(const marl::Document& doc) {
  List list;
  Status read = doc.unmarshalWith([&list](std::string_view json) -> Status {
    CARTLY_ASSIGN_OR_RETURN(list, parseList(json));
    return {};
  });
  if (!read) return fail(read.error());
  return list;
}

// Whether a double holds `v` exactly, as every number marl stores is one.
bool exactAsDouble(int64_t v) {
  double d = static_cast<double>(v);
  // 2^63 itself is out of range: the cast back would be undefined.
  return d < 9223372036854775808.0 && static_cast<int64_t>(d) == v;
}

// The document marl stores for `list`, normalized; or why it can't be stored:
// a value that would read back as something else, or a record over marl's
// size limit. The error names the list.
Result<marl::Json> storableFields(const List& list) {
  if (!exactAsDouble(list.id)) {
    return fail(
        errorf("list {} can't be stored: its id {} can't be stored exactly", list.name, list.id));
  }
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (!exactAsDouble(list.items[i].quantity)) {
      return fail(
          errorf("list {} can't be stored: the quantity {} of item {} ({}) can't be stored "
                 "exactly",
                 list.name, list.items[i].quantity, i + 1, list.items[i].text));
    }
  }
  auto normalized = marl::normalize(listDocumentFields(list));
  if (!normalized) {
    return fail(errorf("list {} can't be stored: {}", list.name, normalized.error()));
  }
  // Whatever else the store's form might change shows here.
  auto back = readList(marl::Document(*normalized));
  if (!back) return fail(errorf("list {} can't be stored: {}", list.name, back.error()));
  if (toJson(*back) != toJson(list)) {
    return fail(errorf("list {} can't be stored: it would read back differently", list.name));
  }
  auto text = marl::encodeJSON(*normalized);
  if (!text) return fail(errorf("list {} can't be stored: {}", list.name, text.error()));
  std::size_t size = text->size() + kIdMemberLength;
  if (size > marl::kMaxRecordLength) {
    return fail(
        errorf("list {} is too large to store: its record would be {} bytes, over the "
               "limit of {}",
               list.name, size, marl::kMaxRecordLength));
  }
  return std::move(*normalized);
}

// Whether the stored documents are, in order, `fields` with ids added.
bool sameDocuments(const std::vector<marl::Document>& stored,
                   const std::vector<marl::Document>& fields) {
  if (stored.size() != fields.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    marl::Json bare = stored[i].fields();
    bare.erase("_id");
    if (!marl::deepEqual(bare, fields[i].fields())) return false;
  }
  return true;
}

marl::Query byName(const marl::DB& db, const std::string& collection, const std::string& name) {
  return db.query(collection).where(marl::field("name").eq(name));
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

MarlDB::MarlDB(marl::DB db, std::string name) : name_(std::move(name)), db_(std::move(db)) {}

Result<std::shared_ptr<MarlDB>> newMarlDB(const std::string& dir, FileSystem& fs) {
  auto opened = marl::open(dir, fs);
  if (!opened) return fail(errorf("opening {}: {}", dir, opened.error()));
  std::shared_ptr<MarlDB> db(new MarlDB(std::move(*opened), dir));
  MutexLock lock(db->mutex_);  // no one else sees it yet, but db_ is only used under mutex_
  for (const std::string& collection :
       {collectionFile(Collection::kCache), collectionFile(Collection::kOriginal),
        std::string(kQueue)}) {
    auto has = db->db_.hasCollection(collection);
    if (!has) return fail(errorf("collection {}: {}", collection, has.error()));
    if (*has) continue;
    Status created = db->db_.createCollection(collection);
    if (!created) return fail(errorf("collection {}: {}", collection, created.error()));
  }
  return db;
}

Status MarlDB::close() {
  MutexLock lock(mutex_);
  return db_.close();
}

Status MarlDB::dropCollection(Collection collection) {
  MutexLock lock(mutex_);
  return db_.dropCollection(collectionFile(collection));
}

Result<std::string> MarlDB::store(Collection collection, const List& list) {
  CARTLY_ASSIGN_OR_RETURN(marl::Json fields, storableFields(list));
  MutexLock lock(mutex_);
  marl::Query query = byName(db_, collectionFile(collection), list.name);
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found, query.findAll());
  if (!found.empty()) {
    // Only the items change; the stored group and id stay. Items stored as
    // they are already cost no rewrite.
    bool same = std::all_of(found.begin(), found.end(), [&](const marl::Document& doc) {
      return marl::deepEqual(doc.get("items"), fields["items"]);
    });
    if (!same) CARTLY_RETURN_IF_ERROR(query.update(marl::Json{{"items", fields["items"]}}));
    return found.front().objectId();
  }
  marl::Document doc(std::move(fields));
  return db_.insertOne(collectionFile(collection), doc);
}

Result<List> MarlDB::get(Collection collection, const std::string& name) {
  MutexLock lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found,
                          byName(db_, collectionFile(collection), name).findAll());
  // No document, or several: neither names one list.
  if (found.size() != 1) return fail(notFoundError(collectionFile(collection), name));
  return readList(found.front());
}

Status MarlDB::replace(Collection collection, const std::vector<List>& lists) {
  const std::string file = collectionFile(collection);
  std::vector<marl::Document> docs;
  docs.reserve(lists.size());
  for (const List& list : lists) {
    auto fields = storableFields(list);
    if (!fields) {
      logf("{}: not stored in {}", fields.error().message(), file);
      continue;
    }
    docs.emplace_back(std::move(*fields));
  }
  MutexLock lock(mutex_);
  // A collection that was dropped before is simply created again.
  CARTLY_ASSIGN_OR_RETURN(bool has, db_.hasCollection(file));
  if (!has) CARTLY_RETURN_IF_ERROR(db_.createCollection(file));
  // Content already stored costs no rewrite (and keeps its ids). A collection
  // that can't be read is simply written anew.
  auto stored = db_.query(file).findAll();
  if (stored && sameDocuments(*stored, docs)) return {};
  return db_.replace(file, docs);
}

Status MarlDB::queue(const std::string& cacheKey, const std::string& originalKey) {
  MutexLock lock(mutex_);
  marl::Document entry(marl::Json{{collectionFile(Collection::kCache), cacheKey},
                                  {collectionFile(Collection::kOriginal), originalKey}});
  auto inserted = db_.insertOne(kQueue, entry);
  if (!inserted) return fail(inserted.error());
  return {};
}

Result<size_t> MarlDB::queueLength() {
  MutexLock lock(mutex_);
  return db_.query(kQueue).count();
}

Status MarlDB::lists(Collection collection, const std::function<void(List)>& f) {
  std::vector<marl::Document> docs;
  {
    MutexLock lock(mutex_);
    auto found = db_.query(collectionFile(collection)).findAll();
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

Result<List> MarlDB::getByID(Collection collection, const std::string& id) {
  const std::string file = collectionFile(collection);
  auto found = db_.query(file).findById(id);
  if (!found) {
    if (is(found.error(), marl::ErrCollectionNotExist)) return fail(notFoundError(file, id));
    return fail(errorf("error finding by id {} in {}: {}", id, file, found.error()));
  }
  if (!found->has_value()) return fail(notFoundError(file, id));
  auto list = readList(**found);
  if (!list) return fail(errorf("error unmarshaling document: {}", list.error()));
  return list;
}

Result<std::optional<std::pair<List, List>>> MarlDB::resolve(const marl::Document& entry,
                                                             std::string& damage) {
  MutexLock lock(mutex_);
  std::optional<List> lists[2];
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    marl::Json id = entry.get(collectionFile(collection));
    if (!id.is_string()) {
      damage = errorf("database corruption ({} | {}); expected a string id, got {}. doc = {}",
                      name_, collection, formatDocValue(id), formatDocValue(entry.fields()))
                   .message();
      return std::nullopt;
    }
    auto list = getByID(collection, id.get<std::string>());
    if (!list) {
      // A missing list, or a document that isn't one, won't come right by
      // trying again; a failed read might.
      bool lasting = detailOf<NotFound>(list.error()) != nullptr ||
                     list.error().message().starts_with("error unmarshaling document: ");
      if (!lasting) return fail(list.error());
      damage = list.error().message();
      return std::nullopt;
    }
    lists[collection == Collection::kCache ? 0 : 1] = std::move(*list);
  }
  return std::make_optional(std::make_pair(std::move(*lists[0]), std::move(*lists[1])));
}

Status MarlDB::moveAside(const marl::Document& entry, const std::string& damage) {
  MutexLock lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(bool has, db_.hasCollection(kDamaged));
  if (!has) CARTLY_RETURN_IF_ERROR(db_.createCollection(kDamaged));
  // Kept first, removed second: a crash between leaves it in both places,
  // and the next walk moves it again.
  CARTLY_RETURN_IF_ERROR(db_.engine().insert(kDamaged, {entry}));
  CARTLY_RETURN_IF_ERROR(db_.query(kQueue).deleteById(entry.objectId()));
  logf("queued change {} can't be sent and is kept in {}/{}.coll: {}", entry.objectId(), name_,
       kDamaged, damage);
  return {};
}

Status MarlDB::popAll(const std::function<Status(List cache, List original)>& f) {
  MutexLock walk(popMutex_);
  std::vector<marl::Document> entries;
  {
    MutexLock lock(mutex_);
    auto found = db_.query(kQueue).findAll();
    if (!found) return fail(errorf("PopAll error feching queue contents: {}", found.error()));
    entries = std::move(*found);
  }
  for (const marl::Document& entry : entries) {
    std::string damage;
    CARTLY_ASSIGN_OR_RETURN(auto lists, resolve(entry, damage));
    if (!lists) {
      CARTLY_RETURN_IF_ERROR(moveAside(entry, damage));
      continue;
    }
    Status sent = f(std::move(lists->first), std::move(lists->second));
    if (!sent) return fail(errorf("callback returned error: {}", sent.error()));
    MutexLock lock(mutex_);
    Status deleted = db_.query(kQueue).deleteById(entry.objectId());
    if (!deleted) {
      return fail(errorf("error deleting {} from {}: {}",
                         formatDocValue(entry.get(collectionFile(Collection::kOriginal))), kQueue,
                         deleted.error()));
    }
  }
  return {};
}

std::string openFailureAdvice(const std::string& dir) {
  std::error_code ec;
  auto queued = std::filesystem::file_size(std::filesystem::path(dir) / "queue.coll", ec);
  std::string afresh =
      "to start afresh, move " + dir + " aside (mv " + dir + " " + dir + ".old) and run again";
  if (ec || queued == 0) {
    return dir +
           " holds only copies of the server's lists and no change waiting to be sent: " + afresh +
           "; the lists come back from the server";
  }
  return dir + " also holds changes not yet sent to the server (" + dir +
         "/queue.coll): " + afresh + "; the folder moved aside keeps them";
}

}  // namespace cartly
