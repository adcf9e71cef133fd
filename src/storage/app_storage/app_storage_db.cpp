// The operations of the list-database contract over the files of the
// app-storage database (app_storage_files.cpp opens it and knows the files).
#include "storage/app_storage/app_storage_db.h"

#include <fmt/ranges.h>

#include "base/log.h"
#include "storage/app_storage/app_storage_files.h"

namespace cartly {

Status AppStorageDB::close() {
  return {};
}

std::string AppStorageDB::name() const {
  return name_;
}

Result<std::string> AppStorageDB::store(Collection collection, const List& list) {
  CARTLY_RETURN_IF_ERROR(checkStorable(list));
  MutexLock lock(mutex_);
  const URI& dir = containers_.at(collection);
  CARTLY_ASSIGN_OR_RETURN(const IndexEntry* entry, indexEntry(collection, listKey(list)));
  Result<URI> object = child(dir, entry->fileName);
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

Result<const AppStorageDB::IndexEntry*> AppStorageDB::indexEntry(Collection collection,
                                                                 const std::string& key) {
  Index& index = indexes_[collection];
  auto found = index.find(key);
  if (found == index.end()) {
    CARTLY_ASSIGN_OR_RETURN(std::string id, newID());
    std::string fileName = listFileName(id, key);
    // The entry stays even if the write that follows fails: the key keeps its identifier.
    found = index.emplace(key, IndexEntry{std::move(id), std::move(fileName)}).first;
  }
  return &found->second;
}

Result<List> AppStorageDB::get(Collection collection, const std::string& key) {
  MutexLock lock(mutex_);
  const Index& index = indexes_.at(collection);
  auto found = index.find(key);
  if (found == index.end()) return fail(errorf("didn't find {} in the index", key));
  const URI& dir = containers_.at(collection);
  Result<URI> object = child(dir, found->second.fileName);
  if (!object) {
    return fail(errorf("getting item storage for {}: {}", location(dir, found->second.fileName),
                       object.error()));
  }
  return readList(*object);
}

Status AppStorageDB::lists(Collection collection, const std::function<void(List)>& f) {
  // The files are read under the lock and handed out after it, so that `f`
  // may call back into the database.
  std::vector<List> lists;
  Status status;
  {
    MutexLock lock(mutex_);
    const URI& dir = containers_.at(collection);
    Result<std::vector<std::string>> names = list(dir);
    if (!names) return fail(errorf("error listing container {}: {}", collection, names.error()));
    lists.reserve(names->size());
    for (const std::string& fileName : *names) {
      Result<URI> object = child(dir, fileName);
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

Status AppStorageDB::queue(const std::string& cacheKey, const std::string& originalKey) {
  MutexLock lock(mutex_);
  CARTLY_ASSIGN_OR_RETURN(std::string id, newID());
  Result<URI> entry = child(queueDir_, id);
  if (!entry) {
    return fail(errorf("getting item storage for {}: {}", location(queueDir_, id), entry.error()));
  }
  return writeAtomically(queueDir_, *entry, queueEntryJson(cacheKey, originalKey));
}

Result<size_t> AppStorageDB::queueLength() {
  MutexLock lock(mutex_);
  Result<std::vector<std::string>> entries = list(queueDir_);
  if (!entries) return fail(errorf("error listing queue: {}", entries.error()));
  return entries->size();
}

Result<List> AppStorageDB::getByID(Collection collection, const std::string& id, bool* damaged) {
  const URI& dir = containers_.at(collection);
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
      Result<URI> object = child(dir, fileName);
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

Status AppStorageDB::popAll(const Sender& f) {
  Result<std::vector<std::string>> entries = [&] {
    MutexLock lock(mutex_);
    return list(queueDir_);
  }();
  if (!entries) return fail(errorf("error listing queue: {}", entries.error()));

  std::vector<std::string> setAside;
  for (const std::string& name : *entries) {
    Result<URI> entryURI = child(queueDir_, name);
    if (!entryURI) {
      return fail(
          errorf("getting item storage for {}: {}", location(queueDir_, name), entryURI.error()));
    }
    List cache;
    List original;
    bool mayHaveLanded = false;
    {
      MutexLock lock(mutex_);
      // Why the entry can't be used; empty while it can.
      std::string damage;
      bool damaged = false;
      if (canList(*entryURI).value_or(false)) {
        damage = fmt::format("{} is a folder, not a queue entry", entryURI->string());
      } else {
        CARTLY_ASSIGN_OR_RETURN(std::string data, readFile(*entryURI));
        Result<QueueEntry> entry = parseQueueEntry(data);
        if (!entry) {
          damage = fmt::format("error unmarshalling {}: {}", entryURI->string(), entry.error());
        } else {
          Result<List> c = getByID(Collection::kCache, entry->cache, &damaged);
          Result<List> o = c ? getByID(Collection::kOriginal, entry->original, &damaged) : List{};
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
              Status marked = writeAtomically(queueDir_, *entryURI,
                                              queueEntryJson(entry->cache, entry->original, true));
              if (!marked) {
                return fail(
                    errorf("marking {} as being sent: {}", entryURI->string(), marked.error()));
              }
            }
          }
        }
      }
      if (!damage.empty()) {
        CARTLY_RETURN_IF_ERROR(setAsideLocked(*entryURI, name, damage));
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
      CARTLY_RETURN_IF_ERROR(setAsideLocked(*entryURI, name, done.error().message()));
      continue;
    }
    MutexLock lock(mutex_);
    if (Status removed = deleteURI(*entryURI, *fs_); !removed) {
      return fail(
          errorf("error deleting {} from {}: {}", entryURI->string(), kQueue, removed.error()));
    }
  }
  if (!setAside.empty()) {
    return fail(errorf("{} queued change(s) could not be read and were moved to {}: {}",
                       setAside.size(), location(home_, kDamaged), fmt::join(setAside, ", ")));
  }
  return {};
}

Status AppStorageDB::setAsideLocked(const URI& entry, const std::string& entryName,
                                    const std::string& why) {
  CARTLY_ASSIGN_OR_RETURN(URI damagedDir, child(home_, kDamaged));
  CARTLY_ASSIGN_OR_RETURN(bool present, exists(damagedDir));
  if (!present) {
    if (Status made = createListable(damagedDir, *fs_); !made) {
      return fail(errorf("setting aside {}: {}", entry.string(), made.error()));
    }
  }
  CARTLY_ASSIGN_OR_RETURN(URI target, child(damagedDir, entryName));
  // Nothing set aside is ever overwritten, not even by an entry of the same
  // name put back by hand and set aside again.
  if (exists(target).value_or(true)) {
    CARTLY_ASSIGN_OR_RETURN(std::string unique, newID());
    CARTLY_ASSIGN_OR_RETURN(target, child(damagedDir, entryName + "." + unique));
  }
  if (Status moved = moveURI(entry, target, *fs_); !moved) {
    return fail(errorf("setting aside {}: {}", entry.string(), moved.error()));
  }
  if (Status synced = syncListable(damagedDir, *fs_); !synced) {
    logf("flushing {}: {}", damagedDir.string(), synced.error());
  }
  logf("moved the unreadable queued change {} to {}: {}", entryName, damagedDir.string(), why);
  return {};
}

Status AppStorageDB::dropCollection(Collection collection) {
  MutexLock lock(mutex_);
  return dropLocked(collection);
}

Status AppStorageDB::dropLocked(Collection collection) {
  const URI& dir = containers_.at(collection);
  Result<std::vector<std::string>> names = list(dir);
  if (!names) return fail(errorf("error clearing container {}: {}", dir.string(), names.error()));
  for (const std::string& name : *names) {
    Result<URI> object = child(dir, name);
    if (!object) {
      return fail(errorf("error clearing object {} in container {}: {}", location(dir, name),
                         collection, object.error()));
    }
    if (Status removed = deleteURI(*object, *fs_); !removed) {
      return fail(errorf("error clearing object {} in container {}: {}", object->string(),
                         collection, removed.error()));
    }
  }
  return {};
}

}  // namespace cartly
