// The operations of the list-database contract over the files of the
// app-storage database (app_storage_files.cpp opens it and knows the files).
#include "storage/app_storage/app_storage_db.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/ranges.h>

#include "base/log.h"
#include "storage/app_storage/app_storage_files.h"

namespace cartly {

Status AppStorageDb::close() {
  return {};
}

std::string AppStorageDb::name() const {
  return name_;
}

Result<std::string> AppStorageDb::store(Collection collection, const List& list) {
  CARTLY_RETURN_IF_ERROR(checkStorable(list));
  MutexLock lock(mutex_);
  const Uri& dir = containers_.at(collection);
  CARTLY_ASSIGN_OR_RETURN(const IndexEntry* entry, indexEntry(collection, listKey(list)));
  Result<Uri> object = child(dir, entry->fileName);
  if (!object) {
    return fail(
        errorf("getting item storage for {}: {}", location(dir, entry->fileName), object.error()));
  }
  std::string json = toJson(list);
  // Every write is flushed to the device, which costs far more than a read:
  // a list stored again as it is (the base copy of each save, mostly) is
  // left alone.
  if (Result<std::string> stored = readFile(*object); stored && *stored == json) return entry->id;
  CARTLY_RETURN_IF_ERROR(writeAtomically(dir, *object, json));
  return entry->id;
}

Result<const AppStorageDb::IndexEntry*> AppStorageDb::indexEntry(Collection collection,
                                                                 const std::string& key) {
  Index& index = indexes_[collection];
  auto found = index.find(key);
  if (found == index.end()) {
    CARTLY_ASSIGN_OR_RETURN(std::string id, newId());
    std::string fileName = listFileName(id, key);
    // The entry stays even if the write that follows fails: the key keeps its identifier.
    found = index.emplace(key, IndexEntry{std::move(id), std::move(fileName)}).first;
  }
  return &found->second;
}

Result<List> AppStorageDb::get(Collection collection, const std::string& key) {
  MutexLock lock(mutex_);
  const Index& index = indexes_.at(collection);
  auto found = index.find(key);
  if (found == index.end()) return fail(errorf("didn't find {} in the index", key));
  const Uri& dir = containers_.at(collection);
  Result<Uri> object = child(dir, found->second.fileName);
  if (!object) {
    return fail(errorf("getting item storage for {}: {}", location(dir, found->second.fileName),
                       object.error()));
  }
  return readList(*object);
}

Status AppStorageDb::lists(Collection collection, const std::function<void(List)>& f) {
  // The files are read under the lock and handed out after it, so that `f`
  // may call back into the database.
  std::vector<List> lists;
  Status status;
  {
    MutexLock lock(mutex_);
    const Uri& dir = containers_.at(collection);
    Result<std::vector<std::string>> names = list(dir);
    if (!names) return fail(errorf("error listing container {}: {}", collection, names.error()));
    lists.reserve(names->size());
    for (const std::string& fileName : *names) {
      Result<Uri> object = child(dir, fileName);
      // A folder fails too, in the read ("Is a directory").
      Result<List> read = object
                              ? readList(*object)
                              : Result<List>(fail(errorf("getting item storage for {}: {}",
                                                         location(dir, fileName), object.error())));
      if (read) {
        // A file named before lists were keyed by identity (a list of a
        // current server named by its name alone) answers to its key from now on.
        Index& index = indexes_[collection];
        if (std::string key = listKey(*read); !index.contains(key)) {
          index.emplace(std::move(key),
                        IndexEntry{fileName.substr(0, fileName.find('.')), fileName});
        }
        lists.push_back(std::move(*read));
        continue;
      }
      // One bad file must not hide the lists after it; the next Replace
      // rewrites the collection without it.
      if (reported_.insert(location(dir, fileName)).second) {
        logf("skipping a damaged list file: {}", read.error());
      }
      if (status) status = fail(read.error());
    }
  }
  for (List& l : lists) f(std::move(l));
  return status;
}

Status AppStorageDb::queue(const std::string& cacheKey, const std::string& originalKey) {
  MutexLock lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(std::string id, newId());
  Result<Uri> entry = child(queueDir_, id);
  if (!entry) {
    return fail(errorf("getting item storage for {}: {}", location(queueDir_, id), entry.error()));
  }
  return writeAtomically(queueDir_, *entry, queueEntryJson(cacheKey, originalKey));
}

Result<size_t> AppStorageDb::queueLength() {
  MutexLock lock(mutex_);
  Result<std::vector<std::string>> entries = list(queueDir_);
  if (!entries) return fail(errorf("error listing queue: {}", entries.error()));
  return entries->size();
}

Result<List> AppStorageDb::getById(Collection collection, const std::string& id, bool* damaged) {
  const Uri& dir = containers_.at(collection);
  Result<bool> listable = canList(dir);
  if (!listable || !*listable) {
    return fail(errorf("corrupt database; {} should be a directory", dir.string()));
  }
  Result<std::vector<std::string>> names = list(dir);
  if (!names) return fail(errorf("reading container {}: {}", dir.string(), names.error()));
  // An empty identifier would match the first file of any name.
  if (!id.empty()) {
    for (const std::string& fileName : *names) {
      if (!fileName.starts_with(id)) continue;
      Result<Uri> object = child(dir, fileName);
      if (!object) {
        return fail(
            errorf("getting item storage for {}: {}", location(dir, fileName), object.error()));
      }
      return readList(*object, damaged);
    }
  }
  if (damaged != nullptr) *damaged = true;
  return fail(errorf("object {} not found in {}", id, collection));
}

Status AppStorageDb::popAll(const Sender& f) {
  Result<std::vector<std::string>> entries = [&] {
    MutexLock lock(mutex_);
    return list(queueDir_);
  }();
  if (!entries) return fail(errorf("error listing queue: {}", entries.error()));

  std::vector<std::string> setAside;
  for (const std::string& name : *entries) {
    // The list identifiers of a readable entry, for the copies a record
    // set aside takes.
    QueueEntry pointed;
    Result<Uri> entryUri = child(queueDir_, name);
    if (!entryUri) {
      return fail(
          errorf("getting item storage for {}: {}", location(queueDir_, name), entryUri.error()));
    }
    List cache;
    List original;
    bool mayHaveLanded = false;
    {
      MutexLock lock(mutex_);
      // Why the entry can't be used; empty while it can.
      std::string damage;
      bool damaged = false;
      if (canList(*entryUri).value_or(false)) {
        damage = fmt::format("{} is a folder, not a queue entry", entryUri->string());
      } else {
        CARTLY_ASSIGN_OR_RETURN(std::string data, readFile(*entryUri));
        Result<QueueEntry> entry = parseQueueEntry(data);
        if (!entry) {
          damage = fmt::format("error unmarshalling {}: {}", entryUri->string(), entry.error());
        } else {
          pointed = *entry;
          Result<List> c = getById(Collection::kCache, entry->cache, &damaged);
          Result<List> o = c ? getById(Collection::kOriginal, entry->original, &damaged) : List{};
          if (!c || !o) {
            if (!damaged) return fail((c ? o : c).error());
            damage = (c ? o : c).error().message();
          } else {
            cache = std::move(*c);
            original = std::move(*o);
            mayHaveLanded = entry->sending;
            if (!mayHaveLanded) {
              // Durably marked before it goes out: a run that finds the mark
              // knows the change may be on the server already.
              Status marked = writeAtomically(queueDir_, *entryUri,
                                              queueEntryJson(entry->cache, entry->original, true));
              if (!marked) {
                return fail(
                    errorf("marking {} as being sent: {}", entryUri->string(), marked.error()));
              }
            }
          }
        }
      }
      if (!damage.empty()) {
        CARTLY_RETURN_IF_ERROR(setAsideLocked(*entryUri, name, pointed, damage));
        setAside.push_back(name);
        continue;
      }
    }
    if (Status done = f(std::move(cache), std::move(original), mayHaveLanded); !done) {
      if (!detailOf<SetAside>(done.error())) {
        return fail(errorf("callback returned error: {}", done.error()));
      }
      // Set aside for good reason, with a log line: not a failure of the walk.
      MutexLock lock(mutex_);
      CARTLY_RETURN_IF_ERROR(setAsideLocked(*entryUri, name, pointed, done.error().message()));
      continue;
    }
    MutexLock lock(mutex_);
    if (Status removed = deleteUri(*entryUri, *fs_); !removed) {
      return fail(
          errorf("error deleting {} from {}: {}", entryUri->string(), kQueue, removed.error()));
    }
  }
  // Each is logged, and setAsideChanges shows them: the walk itself went well.
  if (!setAside.empty()) {
    logf("{} queued change(s) could not be read and were moved to {}: {}", setAside.size(),
         location(home_, kDamaged), fmt::join(setAside, ", "));
  }
  return {};
}

Result<std::optional<Uri>> AppStorageDb::fileById(Collection collection, const std::string& id) {
  // An empty identifier would match the first file of any name.
  if (id.empty()) return std::optional<Uri>();
  const Uri& dir = containers_.at(collection);
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(dir));
  for (const std::string& fileName : names) {
    if (!fileName.starts_with(id)) continue;
    CARTLY_ASSIGN_OR_RETURN(Uri object, child(dir, fileName));
    return std::optional<Uri>(std::move(object));
  }
  return std::optional<Uri>();
}

Status AppStorageDb::setAsideLocked(const Uri& entry, const std::string& entryName,
                                    const QueueEntry& pointed, const std::string& why) {
  auto failed = [&](const Error& err) -> Status {
    return fail(errorf("setting aside {}: {}", entry.string(), err));
  };
  CARTLY_ASSIGN_OR_RETURN(Uri damagedDir, child(home_, kDamaged));
  CARTLY_ASSIGN_OR_RETURN(bool present, exists(damagedDir));
  if (!present) {
    if (Status made = createListable(damagedDir, *fs_); !made) return failed(made.error());
  }
  CARTLY_ASSIGN_OR_RETURN(Uri target, child(damagedDir, entryName));
  // Nothing set aside is ever overwritten, not even by an entry of the same
  // name put back by hand and set aside again.
  if (exists(target).value_or(true)) {
    CARTLY_ASSIGN_OR_RETURN(std::string unique, newId());
    CARTLY_ASSIGN_OR_RETURN(target, child(damagedDir, entryName + "." + unique));
  }
  // The record is made whole in a temporary folder of the home (which open
  // sweeps away) and renamed into place; the entry goes in last, so a crash
  // before leaves it queued, to be set aside again.
  CARTLY_ASSIGN_OR_RETURN(std::string tempId, newId());
  CARTLY_ASSIGN_OR_RETURN(Uri temp, child(home_, std::string(kTempPrefix) + "aside-" + tempId));
  if (Status made = createListable(temp, *fs_); !made) return failed(made.error());
  auto keep = [&](std::string_view name, std::string_view data) -> Status {
    CARTLY_ASSIGN_OR_RETURN(Uri file, child(temp, name));
    return writeAtomically(temp, file, data);
  };
  Status built = keep(
      kAsideWhy, fmt::format("{}\n{}", setAsideTimeText(std::chrono::system_clock::now()), why));
  for (auto [collection, id] : {std::pair{Collection::kCache, &pointed.cache},
                                {Collection::kOriginal, &pointed.original}}) {
    if (!built) break;
    // A list that can't be had is simply not kept; the record says why.
    Result<std::optional<Uri>> file = fileById(collection, *id);
    if (!file || !*file) continue;
    Result<std::string> data = readFile(**file);
    if (!data) continue;
    built = keep(collectionName(collection), *data);
  }
  if (built) built = moveUri(temp, target, *fs_);
  if (!built) {
    if (Status removed = removeTree(temp, *fs_); !removed) {
      logf("removing {}: {}", temp.string(), removed.error());
    }
    return failed(built.error());
  }
  if (Status synced = syncListable(damagedDir, *fs_); !synced) return failed(synced.error());
  CARTLY_ASSIGN_OR_RETURN(Uri kept, child(target, kAsideEntry));
  if (Status moved = moveUri(entry, kept, *fs_); !moved) return failed(moved.error());
  if (Status synced = syncListable(target, *fs_); !synced) {
    logf("flushing {}: {}", target.string(), synced.error());
  }
  logf("moved the unreadable queued change {}, with its lists, to {}: {}", entryName,
       target.string(), why);
  return {};
}

Result<std::vector<SetAsideChange>> AppStorageDb::setAsideChanges() {
  MutexLock lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(Uri damagedDir, child(home_, kDamaged));
  if (!exists(damagedDir).value_or(false)) return std::vector<SetAsideChange>{};
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(damagedDir));
  std::vector<SetAsideChange> changes;
  changes.reserve(names.size());
  for (const std::string& name : names) {
    SetAsideChange change{.id = name};
    CARTLY_ASSIGN_OR_RETURN(Uri record, child(damagedDir, name));
    CARTLY_ASSIGN_OR_RETURN(Uri whyFile, child(record, kAsideWhy));
    // A file, or a folder without the reason, is a record of an older
    // version: the entry alone.
    if (canList(record).value_or(false) && exists(whyFile).value_or(false)) {
      if (Result<std::string> text = readFile(whyFile)) {
        std::string_view rest = *text;
        std::size_t newline = rest.find('\n');
        if (newline != std::string_view::npos) {
          change.when = parseSetAsideTime(rest.substr(0, newline));
          rest.remove_prefix(newline + 1);
        }
        change.why = std::string(rest);
      }
      for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
        Result<Uri> copy = child(record, collectionName(collection));
        if (!copy || !exists(*copy).value_or(false)) continue;
        Result<List> list = readList(*copy);
        if (!list) continue;
        (collection == Collection::kCache ? change.cache : change.original) = std::move(*list);
      }
      change.listName = change.cache      ? change.cache->name
                        : change.original ? change.original->name
                                          : "";
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

Result<Uri> AppStorageDb::setAsideRecord(const std::string& id) {
  CARTLY_ASSIGN_OR_RETURN(Uri damagedDir, child(home_, kDamaged));
  // Only a name the folder lists: an id is never a path.
  if (exists(damagedDir).value_or(false)) {
    CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(damagedDir));
    if (std::ranges::find(names, id) != names.end()) return child(damagedDir, id);
  }
  return fail(errorf("no change set aside as {} in {}", id, damagedDir.string()));
}

Status AppStorageDb::retrySetAside(const std::string& id) {
  std::optional<List> kept[2];
  {
    MutexLock lock(mutex_);
    CARTLY_ASSIGN_OR_RETURN(Uri record, setAsideRecord(id));
    CARTLY_ASSIGN_OR_RETURN(Uri whyFile, child(record, kAsideWhy));
    if (canList(record).value_or(false) && exists(whyFile).value_or(false)) {
      for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
        Result<Uri> copy = child(record, collectionName(collection));
        if (!copy || !exists(*copy).value_or(false)) continue;
        if (Result<List> list = readList(*copy)) {
          kept[collection == Collection::kCache ? 0 : 1] = std::move(*list);
        }
      }
    }
  }
  CARTLY_RETURN_IF_ERROR(requeueKept(*this, kept[0], kept[1]));
  return discardSetAside(id);
}

Status AppStorageDb::discardSetAside(const std::string& id) {
  MutexLock lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(Uri record, setAsideRecord(id));
  CARTLY_RETURN_IF_ERROR(removeTree(record, *fs_));
  CARTLY_ASSIGN_OR_RETURN(Uri damagedDir, child(home_, kDamaged));
  if (Status synced = syncListable(damagedDir, *fs_); !synced) {
    logf("flushing {}: {}", damagedDir.string(), synced.error());
  }
  return {};
}

Status AppStorageDb::dropCollection(Collection collection) {
  MutexLock lock(mutex_);
  return dropLocked(collection);
}

Status AppStorageDb::dropLocked(Collection collection) {
  const Uri& dir = containers_.at(collection);
  Result<std::vector<std::string>> names = list(dir);
  if (!names) return fail(errorf("error clearing container {}: {}", dir.string(), names.error()));
  for (const std::string& name : *names) {
    Result<Uri> object = child(dir, name);
    if (!object) {
      return fail(errorf("error clearing object {} in container {}: {}", location(dir, name),
                         collection, object.error()));
    }
    if (Status removed = deleteUri(*object, *fs_); !removed) {
      return fail(errorf("error clearing object {} in container {}: {}", object->string(),
                         collection, removed.error()));
    }
  }
  return {};
}

}  // namespace cartly
