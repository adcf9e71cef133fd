// Opening the command line's database, and its list operations: storing,
// getting, listing and replacing the lists of a collection. The queue is in
// marl_db_queue.cpp, the changes set aside in marl_db_set_aside.cpp, the
// records' byte form in list_record.cpp.
#include "storage/marl_db/marl_db.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

#include "base/log.h"
#include "marl/criteria.h"
#include "marl/storage.h"
#include "storage/marl_db/list_documents.h"
#include "storage/marl_db/list_record.h"
#include "storage/marl_db/marl_db_names.h"

namespace cartly {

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

}  // namespace cartly
