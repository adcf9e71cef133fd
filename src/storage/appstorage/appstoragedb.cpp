// The operations of the list-database contract over the files of the
// app-storage database (appstoragefiles.cpp opens it and knows the files).
#include "storage/appstorage/appstoragedb.h"

#include "storage/appstorage/appstoragefiles.h"

namespace cartly {

// Does nothing, so closing twice is harmless and the other operations work as before.
Status AppStorageDB::Close() {
  return {};
}

std::string AppStorageDB::Name() const {
  return name_;
}

Result<std::string> AppStorageDB::Store(Collection collection, const List& list) {
  std::lock_guard lock(mutex_);
  return storeLocked(collection, list);
}

// The caller holds mutex_. Kept apart from Store so that Replace can drop and store under a single
// hold of the lock. A name seen for the first time gets a new key and file; a known name
// overwrites its own file and returns the same key.
Result<std::string> AppStorageDB::storeLocked(Collection collection, const List& list) {
  const URI& dir = containers_.at(collection);

  Index& index = indexes_[collection];
  auto found = index.find(list.Name);
  if (found == index.end()) {
    CARTLY_ASSIGN_OR_RETURN(std::string id, newID());
    // The key leads the file name so that getByID can find the file from the key alone. This line
    // must run before `id` is moved into the index entry.
    std::string fileName = id + "." + encodeListName(list.Name);
    // The entry stays even if the write below fails: the name keeps its key.
    found = index.emplace(list.Name, IndexEntry{std::move(id), std::move(fileName)}).first;
  }
  const IndexEntry& entry = found->second;

  Result<URI> object = child(dir, entry.fileName);
  if (!object) {
    return fail(
        errorf("getting item storage for {}: {}", location(dir, entry.fileName), object.error()));
  }
  // Returns early on a failed write, so the caller gets a key only for a list that was written.
  CARTLY_RETURN_IF_ERROR(writeAtomically(*object, toJson(list)));
  return entry.id;
}

Result<List> AppStorageDB::Get(Collection collection, const std::string& name) {
  std::lock_guard lock(mutex_);
  const Index& index = indexes_.at(collection);
  auto found = index.find(name);
  // The index alone decides: a file in the directory without an index entry is not found by name.
  if (found == index.end()) return fail(errorf("didn't find {} in the index", name));
  const URI& dir = containers_.at(collection);
  Result<URI> object = child(dir, found->second.fileName);
  if (!object) {
    return fail(errorf("getting item storage for {}: {}", location(dir, found->second.fileName),
                       object.error()));
  }
  return readList(*object);
}

Status AppStorageDB::Lists(Collection collection, const std::function<void(List)>& f) {
  // The files are read under the lock and handed out after it, so that `f`
  // may call back into the database.
  std::vector<List> lists;
  // Declared outside the lock's block because a failure while reading does not stop the lists
  // already read from being handed out.
  Status status;
  {
    std::lock_guard lock(mutex_);
    const URI& dir = containers_.at(collection);
    Result<std::vector<std::string>> names = list(dir);
    if (!names) return fail(errorf("error listing container {}: {}", collection, names.error()));
    lists.reserve(names->size());
    for (const std::string& fileName : *names) {
      Result<URI> object = child(dir, fileName);
      Result<List> read = object
                              ? readList(*object)
                              : Result<List>(fail(errorf("getting item storage for {}: {}",
                                                         location(dir, fileName), object.error())));
      if (!read) {
        // If the third of five files cannot be read, `f` still gets the first two, and the error
        // is returned after them.
        status = fail(read.error());
        break;
      }
      lists.push_back(std::move(*read));
    }
  }
  for (List& l : lists) f(std::move(l));
  return status;
}

Status AppStorageDB::Queue(const std::string& cacheKey, const std::string& originalKey) {
  std::lock_guard lock(mutex_);
  // The bare identifier is the file name, so PopAll takes entries in the order of their
  // identifiers. The keys are not checked here; one that matches no list shows up as an error in
  // PopAll.
  CARTLY_ASSIGN_OR_RETURN(std::string id, newID());
  Result<URI> entry = child(queueDir_, id);
  if (!entry) {
    return fail(errorf("getting item storage for {}: {}", location(queueDir_, id), entry.error()));
  }
  return writeAtomically(*entry, queueEntryJson(cacheKey, originalKey));
}

Result<size_t> AppStorageDB::QueueLength() {
  std::lock_guard lock(mutex_);
  Result<std::vector<std::string>> entries = list(queueDir_);
  if (!entries) return fail(errorf("error listing queue: {}", entries.error()));
  // Counts the names in the directory without opening them, so an entry that cannot be parsed
  // counts too.
  return entries->size();
}

Result<List> AppStorageDB::getByID(Collection collection, const std::string& id) {
  const URI& dir = containers_.at(collection);
  Result<bool> listable = canList(dir);
  // The failed result is tested first, as it holds no value to read. A missing directory, a plain
  // file and one that cannot be opened all give the same error.
  if (!listable || !*listable) {
    return fail(errorf("corrupt database; {} should be a directory", dir.String()));
  }
  Result<std::vector<std::string>> names = list(dir);
  if (!names) return fail(errorf("reading container {}: {}", dir.String(), names.error()));
  // An empty identifier would match the first file of any name.
  if (!id.empty()) {
    for (const std::string& fileName : *names) {
      // Compares leading characters only: "X1" finds "X1.name". Names come sorted, so if several
      // fit, the first in byte order is taken.
      if (!fileName.starts_with(id)) continue;
      Result<URI> object = child(dir, fileName);
      if (!object) {
        return fail(
            errorf("getting item storage for {}: {}", location(dir, fileName), object.error()));
      }
      return readList(*object);
    }
  }
  return fail(errorf("object {} not found in {}", id, collection));
}

// Hands each queued pair to `f` and removes its entry only after `f` succeeds. The first error
// ends the run and leaves that entry and the later ones queued, so a pair can reach `f` again if
// removing its entry failed.
Status AppStorageDB::PopAll(const std::function<Status(List cache, List original)>& f) {
  // Takes the names once, under a lock that ends with the lambda; entries queued while this runs
  // wait for the next call.
  Result<std::vector<std::string>> entries = [&] {
    std::lock_guard lock(mutex_);
    return list(queueDir_);
  }();
  if (!entries) return fail(errorf("error listing queue: {}", entries.error()));

  for (const std::string& name : *entries) {
    Result<URI> entryURI = child(queueDir_, name);
    if (!entryURI) {
      return fail(
          errorf("getting item storage for {}: {}", location(queueDir_, name), entryURI.error()));
    }
    List cache;
    List original;
    {
      // The entry and both its lists are read under one hold of the lock, so no other operation of
      // this object changes them in between.
      std::lock_guard lock(mutex_);
      Result<Reader> in = reader(*entryURI);
      if (!in) return fail(errorf("error accessing URI {}: {}", entryURI->String(), in.error()));
      Result<std::string> data = in->readAll();
      if (!data) {
        return fail(errorf("error reading object {}: {}", entryURI->String(), data.error()));
      }
      Result<QueueEntry> entry = parseQueueEntry(*data);
      if (!entry) {
        return fail(errorf("error unmarshalling {}: {}", entryURI->String(), entry.error()));
      }
      CARTLY_ASSIGN_OR_RETURN(cache, getByID(Collection::kCache, entry->cache));
      CARTLY_ASSIGN_OR_RETURN(original, getByID(Collection::kOriginal, entry->original));
    }
    // Runs without the lock, so `f` may call back into the database; holding it here would block
    // such a call.
    if (Status done = f(std::move(cache), std::move(original)); !done) {
      return fail(errorf("callback returned error: {}", done.error()));
    }
    std::lock_guard lock(mutex_);
    if (Status removed = deleteURI(*entryURI); !removed) {
      return fail(
          errorf("error deleting {} from {}: {}", entryURI->String(), kQueue, removed.error()));
    }
  }
  return {};
}

// One hold of the lock covers the drop and the stores, so other callers never see the collection
// half filled. An error on the way leaves the old lists gone and only those stored so far. Of two
// lists with the same name, the later one remains.
Status AppStorageDB::Replace(Collection collection, const std::vector<List>& lists) {
  std::lock_guard lock(mutex_);
  CARTLY_RETURN_IF_ERROR(dropLocked(collection));
  for (const List& l : lists) {
    Result<std::string> stored = storeLocked(collection, l);
    if (!stored) return fail(errorf("replace: {}", stored.error()));
  }
  return {};
}

Status AppStorageDB::DropCollection(Collection collection) {
  std::lock_guard lock(mutex_);
  return dropLocked(collection);
}

// The caller holds mutex_. Removes the files but leaves the index alone, so a name stored again
// later keeps its earlier key and file name. The first failure stops the work, with the files
// before it already gone.
Status AppStorageDB::dropLocked(Collection collection) {
  const URI& dir = containers_.at(collection);
  Result<std::vector<std::string>> names = list(dir);
  if (!names) return fail(errorf("error clearing container {}: {}", dir.String(), names.error()));
  for (const std::string& name : *names) {
    Result<URI> object = child(dir, name);
    if (!object) {
      return fail(errorf("error clearing object {} in container {}: {}", location(dir, name),
                         collection, object.error()));
    }
    if (Status removed = deleteURI(*object); !removed) {
      return fail(errorf("error clearing object {} in container {}: {}", object->String(),
                         collection, removed.error()));
    }
  }
  return {};
}

}  // namespace cartly
