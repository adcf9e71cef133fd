/*
 * Keeps lists as documents in a marl database, two collections of lists plus a queue of pending
 * changes. Lists go in as their JSON form and come back through one reader, which getByID shares
 * with the lookup by name and the full listing. A queue entry holds no list, just two object ids,
 * which PopAll resolves when it walks the queue, so the lists handed out are those stored at that
 * moment. Compound steps run under mutex_, while callers' callbacks run outside it; PopAll takes
 * popMutex_ first and mutex_ inside it, an order that must hold everywhere.
 */
#include "storage/marldb/marldb.h"

#include <optional>
#include <utility>

#include "marl/criteria.h"
#include "marl/storage.h"

namespace cartly {

namespace {

// The queue's collection, beside those of the two list collections.
constexpr const char* kQueue = "queue";

// The marl collection that holds `collection`.
std::string collectionFile(Collection collection) {
  return std::string(collectionName(collection));
}

// A list document: the list's JSON form (which fixes how items, null item
// sequences and odd texts are written), as a marl value.
marl::Json listDocumentFields(const List& list) {
  return marl::Json::parse(toJson(list), nullptr, /*allow_exceptions=*/false);
}

// The document hands its JSON text to parseList through the lambda, which fills `list` by
// reference. The macro returns from the lambda, not from readList, so a parse error surfaces as
// the status checked below.
Result<List> readList(const marl::Document& doc) {
  List list;
  Status read = doc.UnmarshalWith([&list](std::string_view json) -> Status {
    CARTLY_ASSIGN_OR_RETURN(list, parseList(json));
    return {};
  });
  if (!read) return fail(read.error());
  return list;
}

// Builds the query without running it; the caller picks FindAll or Update. It matches on the name
// alone, so several documents may answer.
marl::Query byName(const marl::DB& db, const std::string& collection, const std::string& name) {
  return db.Query(collection).Where(marl::Field("name").Eq(name));
}

// Recurses through objects and arrays, appending to one string. Texts go in without quotes or
// escapes, so the result is for messages and can't be parsed back: {"a":[1,null],"b":"x y"}
// becomes {a:[1 null] b:x y}.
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
      // A value marl refuses to encode still shows up in the message, in the JSON library's own
      // form.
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
  for (const std::string& collection :
       {collectionFile(Collection::kCache), collectionFile(Collection::kOriginal),
        std::string(kQueue)}) {
    auto has = db->db_.HasCollection(collection);
    if (!has) return fail(errorf("collection {}: {}", collection, has.error()));
    // A collection already there is left alone, so reopening a directory keeps its lists and
    // queue.
    if (*has) continue;
    Status created = db->db_.CreateCollection(collection);
    if (!created) return fail(errorf("collection {}: {}", collection, created.error()));
  }
  return db;
}

Status MarlDB::Close() {
  return db_.Close();
}

Status MarlDB::DropCollection(Collection collection) {
  std::lock_guard lock(mutex_);
  return db_.DropCollection(collectionFile(collection));
}

Result<std::string> MarlDB::Store(Collection collection, const List& list) {
  // Held from the lookup to the insert, so two calls with the same new name can't both find
  // nothing and insert twice.
  std::lock_guard lock(mutex_);
  marl::Query query = byName(db_, collectionFile(collection), list.Name);
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found, query.FindAll());
  marl::Json fields = listDocumentFields(list);
  // With group "A" and id 3 stored, storing the same name with group "B" and id 4 replaces the
  // items and leaves "A" and 3. The update goes through the query that found the documents, so it
  // reaches every one with that name, while the id returned is the first one's.
  if (!found.empty()) {
    // Only the items change; the stored group and id stay.
    CARTLY_RETURN_IF_ERROR(query.Update(marl::Json{{"items", fields["items"]}}));
    return found.front().ObjectId();
  }
  marl::Document doc(std::move(fields));
  return db_.InsertOne(collectionFile(collection), doc);
}

Result<List> MarlDB::Get(Collection collection, const std::string& name) {
  std::lock_guard lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found,
                          byName(db_, collectionFile(collection), name).FindAll());
  // No document, or several: neither names one list.
  if (found.size() != 1) return fail(notFoundError(collectionFile(collection), name));
  return readList(found.front());
}

Status MarlDB::Replace(Collection collection, const std::vector<List>& lists) {
  std::lock_guard lock(mutex_);
  const std::string file = collectionFile(collection);
  // A collection that was dropped before is simply created again.
  Status dropped = db_.DropCollection(file);
  // A missing collection is the one drop failure let through, since the next step creates it
  // anyway.
  if (!dropped && !is(dropped.error(), marl::ErrCollectionNotExist)) return dropped;
  CARTLY_RETURN_IF_ERROR(db_.CreateCollection(file));
  std::vector<marl::Document> docs;
  docs.reserve(lists.size());
  for (const List& list : lists) docs.emplace_back(listDocumentFields(list));
  return db_.Insert(file, docs);
}

// Both keys must be object ids, such as Store returns, not list names: PopAll looks them up by id.
// They aren't checked here, so a wrong one shows up only during the walk.
Status MarlDB::Queue(const std::string& cacheKey, const std::string& originalKey) {
  std::lock_guard lock(mutex_);
  marl::Document entry(marl::Json{{collectionFile(Collection::kCache), cacheKey},
                                  {collectionFile(Collection::kOriginal), originalKey}});
  auto inserted = db_.InsertOne(kQueue, entry);
  if (!inserted) return fail(inserted.error());
  return {};
}

Result<size_t> MarlDB::QueueLength() {
  std::lock_guard lock(mutex_);
  return db_.Query(kQueue).Count();
}

Status MarlDB::Lists(Collection collection, const std::function<void(List)>& f) {
  // The documents are copied out under the lock and read after it is released, so f may call back
  // into this database. A document that isn't a list ends the listing with an error, after f has
  // already had the lists before it.
  std::vector<marl::Document> docs;
  {
    std::lock_guard lock(mutex_);
    auto found = db_.Query(collectionFile(collection)).FindAll();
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

// Takes no lock itself; the caller must hold mutex_. A missing collection and an unknown id both
// give the not-found error, while other read failures keep their cause in the message.
Result<List> MarlDB::getByID(Collection collection, const std::string& id) {
  const std::string file = collectionFile(collection);
  auto found = db_.Query(file).FindById(id);
  if (!found) {
    if (is(found.error(), marl::ErrCollectionNotExist)) return fail(notFoundError(file, id));
    return fail(errorf("error finding by id {} in {}: {}", id, file, found.error()));
  }
  if (!found->has_value()) return fail(notFoundError(file, id));
  auto list = readList(**found);
  if (!list) return fail(errorf("error unmarshaling document: {}", list.error()));
  return list;
}

Status MarlDB::PopAll(const std::function<Status(List cache, List original)>& f) {
  // Held for the whole walk, callbacks included, so two walks can't hand out the same entry. The
  // entries are a snapshot: a change queued meanwhile waits for the next call.
  std::lock_guard walk(popMutex_);
  std::vector<marl::Document> entries;
  {
    std::lock_guard lock(mutex_);
    auto found = db_.Query(kQueue).FindAll();
    if (!found) return fail(errorf("PopAll error feching queue contents: {}", found.error()));
    entries = std::move(*found);
  }
  for (const marl::Document& entry : entries) {
    // Optional because the loop fills them one at a time; each failure in it returns, so both are
    // set when f is called.
    std::optional<List> cache;
    std::optional<List> original;
    {
      std::lock_guard lock(mutex_);
      for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
        marl::Json id = entry.Get(collectionFile(collection));
        if (!id.is_string()) {
          return fail(
              errorf("database corruption ({} | {}); expected a string id, got {}. doc = {}", name_,
                     collection, formatDocValue(id), formatDocValue(entry.fields())));
        }
        CARTLY_ASSIGN_OR_RETURN(List list, getByID(collection, id.get<std::string>()));
        (collection == Collection::kCache ? cache : original) = std::move(list);
      }
    }
    Status sent = f(std::move(*cache), std::move(*original));
    // The entry is deleted only after f succeeds. If the second of three fails, the first is gone,
    // and the second and third stay queued for a later walk.
    if (!sent) return fail(errorf("callback returned error: {}", sent.error()));
    std::lock_guard lock(mutex_);
    Status deleted = db_.Query(kQueue).DeleteById(entry.ObjectId());
    if (!deleted) {
      return fail(errorf("error deleting {} from {}: {}",
                         formatDocValue(entry.Get(collectionFile(Collection::kOriginal))), kQueue,
                         deleted.error()));
    }
  }
  return {};
}

}  // namespace cartly
