#include "storage/marl_db/marl_db.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "base/log.h"
#include "marl/criteria.h"
#include "marl/storage.h"

namespace cartly {

namespace {

// The queue's collection, beside those of the two list collections.
constexpr const char* kQueue = "queue";
// Where queue entries that can't be resolved are kept, made when first needed.
constexpr const char* kDamaged = "damaged";
// The queue entry's member that says a walk has handed it out to be sent:
// true, and absent until then.
constexpr const char* kSending = "sending";
// The members a record of "damaged" adds to the queue entry it keeps: why
// and when it was set aside, and copies of the list documents it pointed to.
constexpr const char* kWhy = "why";
constexpr const char* kSetAsideAt = "setAsideAt";
constexpr const char* keptMember(Collection collection) {
  return collection == Collection::kCache ? "cacheList" : "originalList";
}
// The bytes the "_id" member adds to a record: `"_id":"<36 chars>",`.
constexpr std::size_t kIdMemberLength = 45;

// The marl collection that holds `collection`.
std::string collectionFile(Collection collection) {
  return std::string(collectionName(collection));
}

// What marl keeps of a list document is always the same shape, so the
// record's text is written straight from the List, exactly as marl's writer
// (encodeJson) would write the document: keys in byte order ("_id" <
// "details" < "group" < "id" < "items" < "name"; "checked" < "details" <
// "quantity" < "text" < "title"; the details' own members likewise),
// strings and numbers by marl's own rules. The list never passes through a
// JSON tree on its way to the file, nor on its way back (readRecord).
//
// "details" is there only for a list or item that has details, so a list
// without any is written exactly as before they existed.

void appendWhole(std::string& out, int64_t v) {
  // An int64 is written as the double it is stored as; exactAsDouble has
  // made sure that one exists.
  (void)marl::appendJsonNumber(out, static_cast<double>(v));
}

// ,"<name>":["…",…] (texts), only when there are any.
Status appendTexts(std::string& out, std::string_view name, const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  out += ",\"";
  out += name;
  out += "\":[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, texts[i]));
  }
  out += ']';
  return {};
}

// "details":{"createdAt":…,"labelOrder":[…],"marker":…,"uuid":…}, (the comma
// included: the list's other members follow), "labelOrder" only when there
// is one.
Status appendListDetails(std::string& out, const ListDetails& details) {
  out += "\"details\":{\"createdAt\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.createdAt));
  CARTLY_RETURN_IF_ERROR(appendTexts(out, "labelOrder", details.labelOrder));
  out += ",\"marker\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.marker));
  out += ",\"uuid\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.uuid));
  out += "},";
  return {};
}

// "details":{"foodId":…,"id":…,"labelId":…,"note":…,"position":…,
// "quantity":…,"recipes":[…],"stamp":…,"unitId":…}, (the comma included),
// "recipes" and "stamp" only when there are any. Fails for a number marl
// can't hold (NaN, infinity).
Status appendItemDetails(std::string& out, const ItemDetails& details) {
  out += "\"details\":{\"foodId\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.foodId));
  out += ",\"id\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.id));
  out += ",\"labelId\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.labelId));
  out += ",\"note\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.note));
  out += ",\"position\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonNumber(out, details.position));
  out += ",\"quantity\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonNumber(out, details.quantity));
  CARTLY_RETURN_IF_ERROR(appendTexts(out, "recipes", details.recipes));
  if (!details.stamp.empty()) {
    out += ",\"stamp\":";
    CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.stamp));
  }
  out += ",\"unitId\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.unitId));
  out += "},";
  return {};
}

// The list's document without "_id": the text marl writes for it. Fails, as
// marl's writer does, for a text that is not valid UTF-8.
Status appendListDocument(std::string& out, const List& list) {
  out += '{';
  if (list.details) CARTLY_RETURN_IF_ERROR(appendListDetails(out, *list.details));
  out += "\"group\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, list.group));
  out += ",\"id\":";
  appendWhole(out, list.id);
  out += ",\"items\":";
  // The list's JSON form writes null items only for an empty list read as such.
  if (list.nullItems && list.items.empty()) {
    out += "null";
  } else {
    out += '[';
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const Item& item = list.items[i];
      if (i > 0) out += ',';
      out += item.checked ? "{\"checked\":true," : "{\"checked\":false,";
      if (item.details) CARTLY_RETURN_IF_ERROR(appendItemDetails(out, *item.details));
      out += "\"quantity\":";
      appendWhole(out, item.quantity);
      out += ",\"text\":";
      CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, item.text));
      out += ",\"title\":";
      CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, item.title));
      out += '}';
    }
    out += ']';
  }
  out += ",\"name\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, list.name));
  out += '}';
  return {};
}

// Whether a double holds `v` exactly, as every number marl stores is one.
bool exactAsDouble(int64_t v) {
  double d = static_cast<double>(v);
  // 2^63 itself is out of range: the cast back would be undefined.
  return d < 9223372036854775808.0 && static_cast<int64_t>(d) == v;
}

// Whether marl writes the double of `v` (exact, see exactAsDouble) as the
// digits of `v`, so that it reads back as `v`. marl's fixed form gives an
// integral double's exact digits, so it holds for every such value; checked
// all the same beyond 2^53, where a shortest form could end in zeros.
bool writtenAsItself(int64_t v) {
  constexpr int64_t kAlwaysExact = int64_t{1} << 53;
  if (v >= -kAlwaysExact && v <= kAlwaysExact) return true;
  std::string written;
  appendWhole(written, v);
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return written == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

bool numbersWrittenAsThemselves(const List& list) {
  if (!writtenAsItself(list.id)) return false;
  return std::all_of(list.items.begin(), list.items.end(),
                     [](const Item& item) { return writtenAsItself(item.quantity); });
}

// The text of the document marl stores for `list` (without "_id"); or why it
// can't be stored: a value that would read back as something else, or a
// record over marl's size limit. The error names the list.
//
// The document holds the list as its JSON form reads back (which fixes how
// items, null item sequences and odd texts are held), with every number a
// double; stored only when reading the document gives back that same JSON
// form.
Result<std::string> storableRecord(const List& list) {
  if (!exactAsDouble(list.id)) {
    return fail(
        errorf("list {} can't be stored: its id {} can't be stored exactly", list.name, list.id));
  }
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const Item& item = list.items[i];
    if (!exactAsDouble(item.quantity)) {
      return fail(
          errorf("list {} can't be stored: the quantity {} of item {} ({}) can't be stored "
                 "exactly",
                 list.name, item.quantity, i + 1, item.text));
    }
    if (item.details &&
        (!std::isfinite(item.details->quantity) || !std::isfinite(item.details->position))) {
      return fail(
          errorf("list {} can't be stored: item {} ({}) has a quantity or position that is not "
                 "a finite number",
                 list.name, i + 1, item.text));
    }
  }
  std::string text;
  // Valid UTF-8 throughout and every number written as its own digits: the
  // document reads back as `list` itself.
  Status written = appendListDocument(text, list);
  if (!written || !numbersWrittenAsThemselves(list)) {
    // The JSON form holds invalid UTF-8 as U+FFFD; the document holds what
    // that form reads back as, and what reading the document gives shows
    // whether anything changed on the way.
    auto held = parseList(toJson(list));
    if (!held) return fail(errorf("list {} can't be stored: {}", list.name, held.error()));
    text.clear();
    written = appendListDocument(text, *held);
    if (!written) return fail(errorf("list {} can't be stored: {}", list.name, written.error()));
    auto back = parseList(text);
    if (!back) return fail(errorf("list {} can't be stored: {}", list.name, back.error()));
    if (toJson(*back) != toJson(list)) {
      return fail(errorf("list {} can't be stored: it would read back differently", list.name));
    }
  }
  std::size_t size = text.size() + kIdMemberLength;
  if (size > marl::kMaxRecordLength) {
    return fail(
        errorf("list {} is too large to store: its record would be {} bytes, over the "
               "limit of {}",
               list.name, size, marl::kMaxRecordLength));
  }
  return text;
}

// The part of a stored record that follows its "_id" member, when the record
// starts with that member as marl writes it ({"_id":"<id>",...}); empty
// otherwise.
std::string_view afterId(std::string_view record) {
  constexpr std::string_view kHead = "{\"_id\":\"";
  if (!record.starts_with(kHead)) return {};
  std::size_t close = record.find_first_of("\"\\", kHead.size());
  if (close == std::string_view::npos || record[close] != '"' || close + 1 >= record.size() ||
      record[close + 1] != ',') {
    return {};
  }
  return record.substr(close + 2);
}

// Whether `record` is, byte for byte, the stored form of the document
// `text` (as storableRecord gives it) with an "_id" added.
bool recordHolds(std::string_view record, std::string_view text) {
  std::string_view rest = afterId(record);
  return !rest.empty() && rest == text.substr(1);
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

// The list a stored record holds, read straight from its text, when the
// record is exactly what appendListDocument writes for that list (every
// record this database writes is). Then the text is what marl would give for
// the decoded document, so the list is the one readList gives. None for any
// other record, which is read as a document.
std::optional<List> readRecord(std::string_view record) {
  if (afterId(record).empty()) return std::nullopt;
  auto list = parseList(record);
  if (!list) return std::nullopt;
  std::string text;
  text.reserve(record.size());
  if (!appendListDocument(text, *list) || !recordHolds(record, text)) return std::nullopt;
  return std::move(*list);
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

marl::Query byName(const marl::Db& db, const std::string& collection, const std::string& name) {
  return db.query(collection).where(marl::field("name").eq(name));
}

// The listKey of a stored list document, from its name and details alone.
std::string keyOfDocument(const marl::Document& doc) {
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

// The documents of `collection` stored under `key` (see listKey).
Result<std::vector<marl::Document>> findByKey(const marl::Db& db, const std::string& collection,
                                              const std::string& key) {
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found, byName(db, collection, key).findAll());
  if (std::string_view name = listNameOfKey(key); name.size() != key.size()) {
    CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> named,
                            byName(db, collection, std::string(name)).findAll());
    for (marl::Document& doc : named) found.push_back(std::move(doc));
  }
  std::erase_if(found, [&](const marl::Document& doc) { return keyOfDocument(doc) != key; });
  return found;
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
      auto text = marl::encodeJson(value);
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

MarlDb::MarlDb(marl::Db db, std::string name) : name_(std::move(name)), db_(std::move(db)) {}

Result<std::shared_ptr<MarlDb>> newMarlDb(const std::string& dir, FileSystem& fs) {
  auto opened = marl::open(dir, fs);
  if (!opened) return fail(errorf("opening {}: {}", dir, opened.error()));
  std::shared_ptr<MarlDb> db(new MarlDb(std::move(*opened), dir));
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
  // A database made before its files were created private, or copied in
  // with looser modes, is made private now; one the user can't change keeps
  // working as it is.
  if (keepPrivate(fs, dir) != 0) logf("making {} private: {}", dir, std::strerror(errno));
  return db;
}

Status MarlDb::close() {
  MutexLock lock(mutex_);
  return db_.close();
}

Status MarlDb::dropCollection(Collection collection) {
  MutexLock lock(mutex_);
  return db_.dropCollection(collectionFile(collection));
}

Result<std::string> MarlDb::store(Collection collection, const List& list) {
  CARTLY_ASSIGN_OR_RETURN(std::string text, storableRecord(list));
  CARTLY_ASSIGN_OR_RETURN(marl::Json fields, marl::decodeObject(text));
  MutexLock lock(mutex_);
  const std::string key = listKey(list);
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found,
                          findByKey(db_, collectionFile(collection), key));
  if (!found.empty()) {
    // Only the items and the details change; the stored group and id stay.
    // The details are the server's identity of the list, which the next
    // sync needs as the server last gave it. A list without details leaves a
    // document without them untouched (one that had some gets null). Items
    // and details stored as they are already cost no rewrite; compared by
    // value, so a change in an item's details alone is a change.
    marl::Json update{{"items", fields["items"]}};
    if (auto details = fields.find("details"); details != fields.end()) {
      update["details"] = *details;
    } else if (std::any_of(found.begin(), found.end(), [](const marl::Document& doc) {
                 return !doc.get("details").is_null();
               })) {
      update["details"] = nullptr;
    }
    bool same = std::all_of(found.begin(), found.end(), [&](const marl::Document& doc) {
      for (const auto& member : update.items()) {
        if (!marl::deepEqual(doc.get(member.key()), member.value())) return false;
      }
      return true;
    });
    if (!same) {
      for (const marl::Document& doc : found) {
        CARTLY_RETURN_IF_ERROR(db_.query(collectionFile(collection))
                                   .where(marl::field("_id").eq(doc.objectId()))
                                   .update(update));
      }
    }
    return found.front().objectId();
  }
  marl::Document doc(std::move(fields));
  return db_.insertOne(collectionFile(collection), doc);
}

Result<List> MarlDb::get(Collection collection, const std::string& key) {
  MutexLock lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(std::vector<marl::Document> found,
                          findByKey(db_, collectionFile(collection), key));
  // No document, or several: neither names one list.
  if (found.size() != 1) return fail(notFoundError(collectionFile(collection), key));
  return readList(found.front());
}

Status MarlDb::replace(Collection collection, const std::vector<List>& lists) {
  const std::string file = collectionFile(collection);
  std::vector<std::string> texts;
  texts.reserve(lists.size());
  // The lists refused, by key, with where their place in `texts` is.
  std::vector<std::pair<std::size_t, std::string>> refused;
  for (const List& list : lists) {
    auto text = storableRecord(list);
    if (!text) {
      logf("{}: not stored in {}; the copy stored before stays", text.error().message(), file);
      refused.emplace_back(texts.size(), listKey(list));
      continue;
    }
    texts.push_back(std::move(*text));
  }
  MutexLock lock(mutex_);
  // A collection that was dropped before is simply created again.
  CARTLY_ASSIGN_OR_RETURN(bool has, db_.hasCollection(file));
  if (!has) CARTLY_RETURN_IF_ERROR(db_.createCollection(file));
  // A list refused keeps the copy the collection held, in its place; from
  // the back, so that each place is still where it was counted.
  for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
    auto found = findByKey(db_, file, it->second);
    if (!found || found->size() != 1) continue;
    auto before = readList(found->front());
    auto text = before ? storableRecord(*before) : Result<std::string>(fail(before.error()));
    if (text)
      texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(it->first), std::move(*text));
  }
  // Content already stored costs no rewrite (and keeps its ids). Records as
  // this database writes them compare as bytes; anything else (a record
  // written otherwise, another count) is compared as marl reads it. A
  // collection that can't be read is simply written anew.
  std::size_t seen = 0;
  Status walked = db_.engine().iterateRecords(file, [&](std::string_view record) -> Status {
    if (seen == texts.size() || !recordHolds(record, texts[seen])) {
      return fail(Error("differs"));
    }
    ++seen;
    return {};
  });
  if (walked && seen == texts.size()) return {};
  std::vector<marl::Document> docs;
  docs.reserve(texts.size());
  for (const std::string& text : texts) {
    CARTLY_ASSIGN_OR_RETURN(marl::Json fields, marl::decodeObject(text));
    docs.emplace_back(std::move(fields));
  }
  auto stored = db_.query(file).findAll();
  if (stored && sameDocuments(*stored, docs)) return {};
  return db_.replace(file, docs);
}

Status MarlDb::queue(const std::string& cacheKey, const std::string& originalKey) {
  MutexLock lock(mutex_);
  marl::Document entry(marl::Json{{collectionFile(Collection::kCache), cacheKey},
                                  {collectionFile(Collection::kOriginal), originalKey}});
  auto inserted = db_.insertOne(kQueue, entry);
  if (!inserted) return fail(inserted.error());
  return {};
}

Result<size_t> MarlDb::queueLength() {
  MutexLock lock(mutex_);
  return db_.query(kQueue).count();
}

Status MarlDb::lists(Collection collection, const std::function<void(List)>& f) {
  // Each record read straight into its list, or, when it is not in the form
  // this database writes, decoded as a document and read from that.
  std::vector<std::variant<List, marl::Document>> read;
  {
    MutexLock lock(mutex_);
    Status walked = db_.engine().iterateRecords(
        collectionFile(collection), [&](std::string_view record) -> Status {
          if (auto list = readRecord(record)) {
            read.emplace_back(std::move(*list));
            return {};
          }
          CARTLY_ASSIGN_OR_RETURN(marl::Json fields, marl::decodeObject(record));
          read.emplace_back(marl::Document(std::move(fields)));
          return {};
        });
    if (!walked) return fail(errorf("collection {}: {}", collection, walked.error()));
  }
  for (auto& entry : read) {
    if (auto* list = std::get_if<List>(&entry)) {
      f(std::move(*list));
      continue;
    }
    const auto& doc = std::get<marl::Document>(entry);
    auto list = readList(doc);
    if (!list) return fail(errorf("{}: {}", list.error(), formatDocValue(doc.fields())));
    f(std::move(*list));
  }
  return {};
}

Result<List> MarlDb::getById(Collection collection, const std::string& id) {
  const std::string file = collectionFile(collection);
  auto found = db_.query(file).findById(id);
  if (!found) {
    if (is(found.error(), marl::kErrCollectionNotExist)) return fail(notFoundError(file, id));
    return fail(errorf("error finding by id {} in {}: {}", id, file, found.error()));
  }
  if (!found->has_value()) return fail(notFoundError(file, id));
  auto list = readList(**found);
  if (!list) return fail(errorf("error unmarshaling document: {}", list.error()));
  return list;
}

Result<std::optional<std::pair<List, List>>> MarlDb::resolve(const marl::Document& entry,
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
    auto list = getById(collection, id.get<std::string>());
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

Status MarlDb::moveAside(const marl::Document& entry, const std::string& damage) {
  MutexLock lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(bool has, db_.hasCollection(kDamaged));
  if (!has) CARTLY_RETURN_IF_ERROR(db_.createCollection(kDamaged));
  // The record takes copies of the list documents the entry points to, as
  // they are stored now: the next Replace gives every list a new id and
  // removes these documents.
  marl::Document kept = entry.copy();
  kept.set(kWhy, damage);
  kept.set(kSetAsideAt, setAsideTimeText(std::chrono::system_clock::now()));
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    marl::Json id = entry.get(collectionFile(collection));
    if (!id.is_string()) continue;
    auto found = db_.query(collectionFile(collection)).findById(id.get<std::string>());
    if (!found || !found->has_value()) continue;
    marl::Json fields = (*found)->fields();
    fields.erase("_id");
    kept.set(keptMember(collection), std::move(fields));
  }
  // A record may not pass marl's limit: the server's copy goes first, then
  // the user's, and the log line says what was not kept.
  std::string notKept;
  for (Collection collection : {Collection::kOriginal, Collection::kCache}) {
    auto text = kept.marshalJson();
    if (text && text->size() <= marl::kMaxRecordLength) break;
    if (!kept.has(keptMember(collection))) continue;
    kept.fields().erase(keptMember(collection));
    notKept += fmt::format(" (its {} list was too large to keep with it)", collection);
  }
  // Kept first, removed second: a crash between leaves it in both places,
  // and the next walk moves it again.
  CARTLY_RETURN_IF_ERROR(db_.engine().insert(kDamaged, {kept}));
  CARTLY_RETURN_IF_ERROR(db_.query(kQueue).deleteById(entry.objectId()));
  logf("queued change {} can't be sent and is kept, with its lists, in {}/{}.coll{}: {}",
       entry.objectId(), name_, kDamaged, notKept, damage);
  return {};
}

Result<std::vector<SetAsideChange>> MarlDb::setAsideChanges() {
  std::vector<marl::Document> records;
  {
    MutexLock lock(mutex_);
    CARTLY_ASSIGN_OR_RETURN(bool has, db_.hasCollection(kDamaged));
    if (!has) return std::vector<SetAsideChange>{};
    CARTLY_ASSIGN_OR_RETURN(records, db_.query(kDamaged).findAll());
  }
  std::vector<SetAsideChange> changes;
  changes.reserve(records.size());
  for (const marl::Document& record : records) {
    SetAsideChange change{.id = record.objectId()};
    if (marl::Json why = record.get(kWhy); why.is_string()) change.why = why.get<std::string>();
    if (marl::Json at = record.get(kSetAsideAt); at.is_string()) {
      change.when = parseSetAsideTime(at.get<std::string>());
    }
    for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
      marl::Json fields = record.get(keptMember(collection));
      if (!fields.is_object()) continue;
      auto list = readList(marl::Document(std::move(fields)));
      if (!list) continue;
      (collection == Collection::kCache ? change.cache : change.original) = std::move(*list);
    }
    change.listName = change.cache      ? change.cache->name
                      : change.original ? change.original->name
                                        : "";
    changes.push_back(std::move(change));
  }
  return changes;
}

Result<marl::Document> MarlDb::setAsideRecord(const std::string& id) {
  CARTLY_ASSIGN_OR_RETURN(bool has, db_.hasCollection(kDamaged));
  if (has) {
    CARTLY_ASSIGN_OR_RETURN(std::optional<marl::Document> found, db_.query(kDamaged).findById(id));
    if (found) return std::move(*found);
  }
  return fail(errorf("no change set aside as {} in {}/{}.coll", id, name_, kDamaged));
}

Status MarlDb::retrySetAside(const std::string& id) {
  marl::Document record;
  {
    MutexLock lock(mutex_);
    CARTLY_ASSIGN_OR_RETURN(record, setAsideRecord(id));
  }
  std::optional<List> kept[2];
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    marl::Json fields = record.get(keptMember(collection));
    if (!fields.is_object()) continue;
    if (auto list = readList(marl::Document(std::move(fields)))) {
      kept[collection == Collection::kCache ? 0 : 1] = std::move(*list);
    }
  }
  CARTLY_RETURN_IF_ERROR(requeueKept(*this, kept[0], kept[1]));
  MutexLock lock(mutex_);
  return db_.query(kDamaged).deleteById(id);
}

Status MarlDb::discardSetAside(const std::string& id) {
  MutexLock lock(mutex_);
  if (auto found = setAsideRecord(id); !found) return fail(found.error());
  return db_.query(kDamaged).deleteById(id);
}

Status MarlDb::popAll(const Sender& f) {
  MutexLock walk(popMutex_);
  std::vector<marl::Document> entries;
  {
    MutexLock lock(mutex_);
    auto found = db_.query(kQueue).findAll();
    if (!found) return fail(errorf("PopAll error feching queue contents: {}", found.error()));
    entries = std::move(*found);
    // Every entry of this walk is marked as being sent before the first goes
    // out, in one write: an entry marked and then not sent is only resent
    // with care, which costs nothing, while a write per entry would.
    bool unmarked = std::any_of(entries.begin(), entries.end(), [](const marl::Document& entry) {
      return !entry.get(kSending).is_boolean();
    });
    if (unmarked) {
      if (Status marked = db_.query(kQueue).update(marl::Json{{kSending, true}}); !marked) {
        return fail(errorf("marking the queue as being sent: {}", marked.error()));
      }
    }
  }
  for (const marl::Document& entry : entries) {
    std::string damage;
    CARTLY_ASSIGN_OR_RETURN(auto lists, resolve(entry, damage));
    if (!lists) {
      CARTLY_RETURN_IF_ERROR(moveAside(entry, damage));
      continue;
    }
    const bool mayHaveLanded = entry.get(kSending).is_boolean();
    Status sent = f(std::move(lists->first), std::move(lists->second), mayHaveLanded);
    if (!sent && detailOf<SetAside>(sent.error())) {
      CARTLY_RETURN_IF_ERROR(moveAside(entry, sent.error().message()));
      continue;
    }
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
  // The window's database has the same name in its own data folder: a folder
  // of files, its changes one file each in queue/. Run there, the command
  // line finds it; moving it aside would hide those changes from the window.
  size_t windowQueued = 0;
  for (std::filesystem::directory_iterator it(std::filesystem::path(dir) / "queue", ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(".") && it->is_regular_file(ec)) ++windowQueued;
  }
  if (windowQueued > 0) {
    return fmt::format(
        "{} is the window's database, and {} change{} waiting there to be sent to the server "
        "({}/queue/): the window sends {} when it next synchronises; leave {} as it is and run "
        "the command line in a folder of its own",
        dir, windowQueued, windowQueued == 1 ? " is" : "s are", dir,
        windowQueued == 1 ? "it" : "them", dir);
  }
  ec.clear();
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
