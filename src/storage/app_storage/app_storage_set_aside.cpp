// The changes the app-storage database sets aside, a folder each under
// "damaged" (see app_storage_db.h): making a record, listing them, and
// putting one back in the queue or dropping it.
#include "storage/app_storage/app_storage_db.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "base/log.h"
#include "storage/app_storage/app_storage_files.h"

namespace cartly {

Result<std::optional<Uri>> AppStorageDb::fileById(Collection collection, const std::string& id) {
  // An empty identifier would match the first file of any name.
  if (id.empty()) return std::optional<Uri>();
  const Uri& dir = containers_.at(collection);
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(dir, *fs_));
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
  CARTLY_ASSIGN_OR_RETURN(bool present, exists(damagedDir, *fs_));
  if (!present) {
    if (Status made = createListable(damagedDir, *fs_); !made) return failed(made.error());
  }
  CARTLY_ASSIGN_OR_RETURN(Uri target, child(damagedDir, entryName));
  // Nothing set aside is ever overwritten, not even by an entry of the same
  // name put back by hand and set aside again.
  if (exists(target, *fs_).value_or(true)) {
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
    Result<std::string> data = readFile(**file, *fs_);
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
  if (!exists(damagedDir, *fs_).value_or(false)) return std::vector<SetAsideChange>{};
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(damagedDir, *fs_));
  std::vector<SetAsideChange> changes;
  changes.reserve(names.size());
  for (const std::string& name : names) {
    SetAsideChange change{.id = name};
    CARTLY_ASSIGN_OR_RETURN(Uri record, child(damagedDir, name));
    CARTLY_ASSIGN_OR_RETURN(Uri whyFile, child(record, kAsideWhy));
    // A file, or a folder without the reason, is a record of an older
    // version: the entry alone.
    if (canList(record, *fs_).value_or(false) && exists(whyFile, *fs_).value_or(false)) {
      if (Result<std::string> text = readFile(whyFile, *fs_)) {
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
        if (!copy || !exists(*copy, *fs_).value_or(false)) continue;
        Result<List> list = readList(*copy, *fs_);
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
  if (exists(damagedDir, *fs_).value_or(false)) {
    CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(damagedDir, *fs_));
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
    if (canList(record, *fs_).value_or(false) && exists(whyFile, *fs_).value_or(false)) {
      for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
        Result<Uri> copy = child(record, collectionName(collection));
        if (!copy || !exists(*copy, *fs_).value_or(false)) continue;
        if (Result<List> list = readList(*copy, *fs_)) {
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

}  // namespace cartly
