// Replace of the app-storage database: the new collection is written whole
// beside the old one and swapped in by two renames, and an open after a crash
// finishes or undoes a swap that was cut short (see app_storage_db.h).
#include <set>

#include "base/log.h"
#include "storage/app_storage/app_storage_db.h"
#include "storage/app_storage/app_storage_files.h"

namespace cartly {

namespace {

Result<Uri> sibling(const Uri& home, std::string_view prefix, std::string_view collection) {
  return child(home, fmt::format("{}{}", prefix, collection));
}

// Writes and flushes one file of a stage; the stage is not in use yet, so no
// temporary is needed.
Status writeStaged(const Uri& file, std::string_view data, FileSystem& fs) {
  CARTLY_ASSIGN_OR_RETURN(Writer out, writer(file, fs));
  Writer::WriteResult written = out.write(data);
  if (!written.status) {
    return fail(errorf("error writing to {}: {}", file.string(), written.status.error()));
  }
  CARTLY_RETURN_IF_ERROR(out.sync());
  return out.close();
}

}  // namespace

Status removeTree(const Uri& uri, FileSystem& fs) {
  Result<bool> isDir = canList(uri, fs);
  if (isDir && *isDir) {
    CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(uri, fs));
    for (const std::string& name : names) {
      CARTLY_ASSIGN_OR_RETURN(Uri entry, child(uri, name));
      CARTLY_RETURN_IF_ERROR(removeTree(entry, fs));
    }
  }
  return deleteUri(uri, fs);
}

Status recoverSwap(const Uri& home, const Uri& dir, std::string_view collection, FileSystem& fs) {
  CARTLY_ASSIGN_OR_RETURN(Uri stage, sibling(home, kStagePrefix, collection));
  CARTLY_ASSIGN_OR_RETURN(Uri old, sibling(home, kOldPrefix, collection));
  CARTLY_ASSIGN_OR_RETURN(bool dirThere, exists(dir, fs));
  CARTLY_ASSIGN_OR_RETURN(bool stageThere, exists(stage, fs));
  CARTLY_ASSIGN_OR_RETURN(bool oldThere, exists(old, fs));
  if (!dirThere && oldThere) {
    // The old collection was moved away, which Replace does only once the
    // stage is whole and flushed: the stage is the new version.
    const Uri& whole = stageThere ? stage : old;
    CARTLY_RETURN_IF_ERROR(moveUri(whole, dir, fs));
    CARTLY_RETURN_IF_ERROR(syncListable(home, fs));
    logf("recovered {} after an interrupted replace", dir.string());
    if (whole == stage) stageThere = false;
    if (whole == old) oldThere = false;
  }
  // A stage beside its collection never got swapped in: the collection is
  // the version in force.
  if (stageThere) CARTLY_RETURN_IF_ERROR(removeTree(stage, fs));
  if (oldThere) CARTLY_RETURN_IF_ERROR(removeTree(old, fs));
  return {};
}

Status AppStorageDb::replace(Collection collection, const std::vector<List>& lists) {
  MutexLock lock(mutex_);
  const Uri& dir = containers_.at(collection);
  // The files the collection must hold, by file name; a later list of one
  // key replaces an earlier one, as its file name is the same.
  std::map<std::string, std::string> files;
  std::vector<const List*> refused;
  for (const List& l : lists) {
    if (Status storable = checkStorable(l); !storable) {
      logf("replace {}: {}; keeping the copy stored before", collection, storable.error());
      refused.push_back(&l);
      continue;
    }
    Result<const IndexEntry*> entry = indexEntry(collection, listKey(l));
    if (!entry) return fail(errorf("replace: {}", entry.error()));
    files[(*entry)->fileName] = toJson(l);
  }
  for (const List* l : refused) {
    const Index& index = indexes_.at(collection);
    auto found = index.find(listKey(*l));
    if (found == index.end() || files.contains(found->second.fileName)) continue;
    Result<Uri> object = child(dir, found->second.fileName);
    Result<std::string> before =
        object ? readFile(*object, *fs_) : Result<std::string>(fail(object.error()));
    if (before) files[found->second.fileName] = std::move(*before);
  }
  return replaceLocked(collection, files);
}

Status AppStorageDb::replaceLocked(Collection collection,
                                   const std::map<std::string, std::string>& files) {
  const Uri& dir = containers_.at(collection);
  // A synchronisation that brought nothing new writes nothing, and a file
  // that stays as it is is linked into the stage rather than written and
  // flushed again. A file that doesn't read back the same (damaged, a
  // folder, a stray) is not kept.
  std::set<std::string> unchanged;
  Result<std::vector<std::string>> names = list(dir, *fs_);
  if (names) {
    for (const std::string& fileName : *names) {
      auto want = files.find(fileName);
      if (want == files.end()) continue;
      Result<Uri> object = child(dir, fileName);
      Result<std::string> have =
          object ? readFile(*object, *fs_) : Result<std::string>(fail(object.error()));
      if (have && *have == want->second) unchanged.insert(fileName);
    }
    if (names->size() == files.size() && unchanged.size() == files.size()) return {};
  }

  const std::string_view name = collectionName(collection);
  CARTLY_ASSIGN_OR_RETURN(Uri stage, sibling(home_, kStagePrefix, name));
  CARTLY_ASSIGN_OR_RETURN(Uri old, sibling(home_, kOldPrefix, name));
  auto failed = [&](const Error& err) -> Status {
    if (Status cleaned = recoverSwap(home_, dir, name, *fs_); !cleaned) {
      logf("cleaning up after a failed replace of {}: {}", dir.string(), cleaned.error());
    }
    return fail(errorf("replace: {}", err));
  };

  // What an earlier failure left behind goes first.
  if (Status cleaned = recoverSwap(home_, dir, name, *fs_); !cleaned)
    return failed(cleaned.error());
  if (Status made = createListable(stage, *fs_); !made) return failed(made.error());
  for (const auto& [fileName, data] : files) {
    Result<Uri> file = child(stage, fileName);
    if (!file) return failed(file.error());
    if (unchanged.contains(fileName)) {
      Result<Uri> current = child(dir, fileName);
      if (current && linkUri(*current, *file, *fs_)) continue;
    }
    if (Status written = writeStaged(*file, data, *fs_); !written) return failed(written.error());
  }
  if (Status synced = syncListable(stage, *fs_); !synced) return failed(synced.error());
  // From here an open finds the stage whole: once the old collection has
  // moved away, the new one is the one in force.
  if (Status moved = moveUri(dir, old, *fs_); !moved) return failed(moved.error());
  if (Status moved = moveUri(stage, dir, *fs_); !moved) return failed(moved.error());
  if (Status synced = syncListable(home_, *fs_); !synced) return failed(synced.error());
  if (Status removed = removeTree(old, *fs_); !removed) {
    // The new collection is in place; the next open removes the rest.
    logf("removing the replaced {}: {}", old.string(), removed.error());
  }
  return {};
}

}  // namespace cartly
