// The changes the command line's database sets aside, in its collection
// "damaged": moving a queue entry there with copies of its lists, listing
// them, and putting one back in the queue or dropping it.
#include "storage/marl_db/marl_db.h"

#include <chrono>
#include <optional>
#include <utility>

#include "base/log.h"
#include "marl/storage.h"
#include "storage/marl_db/list_documents.h"
#include "storage/marl_db/marl_db_names.h"

namespace cartly {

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

}  // namespace cartly
