// The queue of the app-storage database: a file per queued change, and the
// walk that hands each out, marks it, and drops it once sent or sets it aside.
#include "storage/app_storage/app_storage_db.h"

#include <utility>

#include <fmt/ranges.h>

#include "base/log.h"
#include "storage/app_storage/app_storage_files.h"

namespace cartly {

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
  Result<std::vector<std::string>> entries = list(queueDir_, *fs_);
  if (!entries) return fail(errorf("error listing queue: {}", entries.error()));
  return entries->size();
}

Result<List> AppStorageDb::getById(Collection collection, const std::string& id, bool* damaged) {
  const Uri& dir = containers_.at(collection);
  Result<bool> listable = canList(dir, *fs_);
  if (!listable || !*listable) {
    return fail(errorf("corrupt database; {} should be a directory", dir.string()));
  }
  Result<std::vector<std::string>> names = list(dir, *fs_);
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
      return readList(*object, *fs_, damaged);
    }
  }
  if (damaged != nullptr) *damaged = true;
  return fail(errorf("object {} not found in {}", id, collection));
}

Status AppStorageDb::popAll(const Sender& f) {
  Result<std::vector<std::string>> entries = [&] {
    MutexLock lock(mutex_);
    return list(queueDir_, *fs_);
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
      if (canList(*entryUri, *fs_).value_or(false)) {
        damage = fmt::format("{} is a folder, not a queue entry", entryUri->string());
      } else {
        CARTLY_ASSIGN_OR_RETURN(std::string data, readFile(*entryUri, *fs_));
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

}  // namespace cartly
