// Opening the app-storage database: making its folders, finishing what a
// crash cut short, sweeping away leftovers, and loading the indexes.
#include "storage/app_storage/app_storage_db.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "storage/app_storage/app_storage_files.h"

namespace cartly {

AppStorageDb::AppStorageDb(std::string name, Uri home, std::map<Collection, Uri> containers,
                           Uri queueDir, std::map<Collection, Index> indexes, UlidSource entropy,
                           std::shared_ptr<FileSystem> fs)
    : name_(std::move(name)),
      home_(std::move(home)),
      containers_(std::move(containers)),
      queueDir_(std::move(queueDir)),
      fs_(std::move(fs)),
      indexes_(std::move(indexes)),
      entropy_(std::move(entropy)) {}

Result<std::shared_ptr<AppStorageDb>> newAppStorageDb(const std::string& rootUri,
                                                      const std::string& name,
                                                      std::shared_ptr<FileSystem> fs) {
  if (!fs) fs = std::shared_ptr<FileSystem>(&defaultFileSystem(), [](FileSystem*) {});
  CARTLY_ASSIGN_OR_RETURN(Uri root, parseUri(rootUri));
  CARTLY_ASSIGN_OR_RETURN(Uri home, child(root, name));
  CARTLY_ASSIGN_OR_RETURN(Uri cacheDir, child(home, collectionName(Collection::kCache)));
  CARTLY_ASSIGN_OR_RETURN(Uri originalDir, child(home, collectionName(Collection::kOriginal)));
  CARTLY_ASSIGN_OR_RETURN(Uri queueDir, child(home, kQueue));

  auto ensure = [&](const Uri& dir) -> Status {
    Result<bool> present = exists(dir, *fs);
    if (!present) return fail(errorf("error opening DB {}: {}", dir.string(), present.error()));
    if (*present) {
      // A failure to look into it is passed over here; loadIndex reports it.
      Result<bool> listable = canList(dir, *fs);
      if (listable && !*listable) {
        return fail(errorf("error opening DB {}: path exists but is not a DB", dir.string()));
      }
    } else if (Status made = createListable(dir, *fs); !made) {
      return fail(errorf("error creating DB {}: {}", dir.string(), made.error()));
    }
    return {};
  };

  CARTLY_RETURN_IF_ERROR(ensure(home));
  // Before the collections are made afresh: a missing one may be waiting in
  // its stage.
  for (Collection c : {Collection::kCache, Collection::kOriginal}) {
    const Uri& dir = c == Collection::kCache ? cacheDir : originalDir;
    if (Status recovered = recoverSwap(home, dir, collectionName(c), *fs); !recovered) {
      return fail(errorf("error opening DB {}: {}", dir.string(), recovered.error()));
    }
  }
  for (const Uri* dir : {&cacheDir, &originalDir, &queueDir}) CARTLY_RETURN_IF_ERROR(ensure(*dir));

  // Temporaries of writes that a crash interrupted: their targets still hold
  // the previous content, so they are only clutter.
  if (Result<std::vector<std::string>> entries = list(home, *fs); entries) {
    for (const std::string& entry : *entries) {
      if (!entry.starts_with(kTempPrefix)) continue;
      Result<Uri> leftover = child(home, entry);
      if (!leftover) continue;
      // A folder too: the record of a change being set aside.
      if (Status removed = removeTree(*leftover, *fs); !removed) {
        logf("removing leftover {}: {}", leftover->string(), removed.error());
      }
    }
  } else {
    logf("looking for leftovers in {}: {}", home.string(), entries.error());
  }

  // A database made before its files were created private, or copied in
  // with looser modes, is made private now; one the user can't change keeps
  // working as it is.
  std::vector<std::string> folders{home.path(), cacheDir.path(), originalDir.path(),
                                   queueDir.path()};
  if (Result<Uri> damaged = child(home, kDamaged); damaged) folders.push_back(damaged->path());
  for (const std::string& folder : folders) {
    if (keepPrivate(*fs, folder) != 0 && errno != ENOENT) {
      logf("making {} private: {}", folder, std::strerror(errno));
    }
  }

  std::map<Collection, AppStorageDb::Index> indexes;
  CARTLY_ASSIGN_OR_RETURN(indexes[Collection::kCache], AppStorageDb::loadIndex(cacheDir, *fs));
  CARTLY_ASSIGN_OR_RETURN(indexes[Collection::kOriginal],
                          AppStorageDb::loadIndex(originalDir, *fs));

  std::map<Collection, Uri> containers{{Collection::kCache, cacheDir},
                                       {Collection::kOriginal, originalDir}};
  return std::shared_ptr<AppStorageDb>(new AppStorageDb(name, home, std::move(containers), queueDir,
                                                        std::move(indexes),
                                                        newUlidSource(nowNanos()), std::move(fs)));
}

Result<AppStorageDb::Index> AppStorageDb::loadIndex(const Uri& dir, FileSystem& fs) {
  Result<bool> listable = canList(dir, fs);
  if (!listable || !*listable) {
    return fail(errorf("corrupt database; {} should be a directory", dir.string()));
  }
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(dir, fs));
  Index index;
  for (std::string& fileName : names) {
    size_t dot = fileName.find('.');
    if (dot == std::string::npos) continue;
    std::string key;
    if (isShortenedFileName(fileName)) {
      // The name is only whole inside the file. A damaged one stays out of
      // the index; Lists reports it and the next Replace rewrites it.
      Result<Uri> object = child(dir, fileName);
      Result<List> read = object ? readList(*object, fs) : Result<List>(fail(object.error()));
      if (!read) continue;
      key = listKey(*read);
    } else {
      key = decodeListName(std::string_view(fileName).substr(dot + 1));
    }
    std::string id = fileName.substr(0, dot);
    index[std::move(key)] = IndexEntry{std::move(id), std::move(fileName)};
  }
  return index;
}

}  // namespace cartly
