// The list operations of the contract over the files of the app-storage
// database: storing, reading and listing lists, and emptying a collection.
#include "storage/app_storage/app_storage_db.h"

#include <utility>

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
  if (Result<std::string> stored = readFile(*object, *fs_); stored && *stored == json)
    return entry->id;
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
  return readList(*object, *fs_);
}

Status AppStorageDb::lists(Collection collection, const std::function<void(List)>& f) {
  // The files are read under the lock and handed out after it, so that `f`
  // may call back into the database.
  std::vector<List> lists;
  Status status;
  {
    MutexLock lock(mutex_);
    const Uri& dir = containers_.at(collection);
    Result<std::vector<std::string>> names = list(dir, *fs_);
    if (!names) return fail(errorf("error listing container {}: {}", collection, names.error()));
    lists.reserve(names->size());
    for (const std::string& fileName : *names) {
      Result<Uri> object = child(dir, fileName);
      // A folder fails too, in the read ("Is a directory").
      Result<List> read = object
                              ? readList(*object, *fs_)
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

Status AppStorageDb::dropCollection(Collection collection) {
  MutexLock lock(mutex_);
  return dropLocked(collection);
}

Status AppStorageDb::dropLocked(Collection collection) {
  const Uri& dir = containers_.at(collection);
  Result<std::vector<std::string>> names = list(dir, *fs_);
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
