// The window's list database: one directory per collection in the
// application's storage, one JSON file per list and one per queued change, so
// that lists and the upload queue survive restarts.
//
// Layout under the root URI R and the database name N:
//   R/N                     the database home; also holds the temporaries of
//                           writes in progress (".tmp-*"), removed at open
//   R/N/cache, R/N/original one file per list, named I.L: the list's ULID, a
//                           "." and its name with "%" as "%25", "/" as "%2F"
//                           and NUL as "%00"; the bytes of toJson(list)
//   R/N/queue               one file per queued change, named by its ULID:
//                           {"cache":"<ULID>","original":"<ULID>"}
//
// Every write goes to a temporary and is renamed into place, so a crash
// leaves the old file or the new one, never a part of either.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"
#include "storage/appstorage/ulid.h"
#include "storage/appstorage/uristorage.h"
#include "sync/db.h"

namespace cartly {

class AppStorageDB : public DB {
 public:
  AppStorageDB(const AppStorageDB&) = delete;
  AppStorageDB& operator=(const AppStorageDB&) = delete;

  // Does nothing; the database may be dropped without it.
  Status Close() override;
  // Empties the collection. The index keeps its entries, so a later Store of
  // a name the collection held takes its old key again.
  Status DropCollection(Collection collection) override;
  // The list of that name, found through the index.
  Result<List> Get(Collection collection, const std::string& name) override;
  // Every list file of the collection, in file-name (identifier) order.
  Status Lists(Collection collection, const std::function<void(List)>& f) override;
  std::string Name() const override;
  // Deletes each queue entry as soon as `f` took it; the first failure leaves
  // that entry and the later ones queued.
  Status PopAll(const std::function<Status(List cache, List original)>& f) override;
  Status Queue(const std::string& cacheKey, const std::string& originalKey) override;
  // Counts the files of the queue folder.
  Result<size_t> QueueLength() override;
  Status Replace(Collection collection, const std::vector<List>& lists) override;
  // The key is the list's object identifier in the collection.
  Result<std::string> Store(Collection collection, const List& list) override;

 private:
  friend Result<std::shared_ptr<AppStorageDB>> NewAppStorageDB(const std::string& rootURI,
                                                               const std::string& name);

  // Where the index finds a list: its identifier and the file that holds it
  // (a file written by this code is the identifier, "." and the encoded name;
  // an older file keeps the name it had).
  struct IndexEntry {
    std::string id;
    std::string fileName;
  };
  using Index = std::map<std::string, IndexEntry>;

  AppStorageDB(std::string name, URI home, std::map<Collection, URI> containers, URI queueDir,
               std::map<Collection, Index> indexes, ULIDSource entropy);

  static Result<Index> loadIndex(const URI& dir);
  static Result<List> readList(const URI& object);
  // Callers hold mutex_.
  Result<List> getByID(Collection collection, const std::string& id);
  Result<std::string> storeLocked(Collection collection, const List& list);
  Status dropLocked(Collection collection);
  Result<std::string> newID();
  // Writes `data` to a fresh temporary in the home and renames it to
  // `target`; `target` keeps its old content if anything fails.
  Status writeAtomically(const URI& target, std::string_view data);

  const std::string name_;
  const URI home_;
  const std::map<Collection, URI> containers_;  // both collections
  const URI queueDir_;

  // Guards everything below. Held for each step of an operation, never while
  // a caller's callback runs.
  std::mutex mutex_;
  std::map<Collection, Index> indexes_;  // both collections; only grow
  ULIDSource entropy_;
};

// Opens the database `name` under the directory `rootURI` ("file:///abs/dir"),
// creating its home and its three directories when missing. The root must
// exist. Removes temporaries that an interrupted write left behind.
Result<std::shared_ptr<AppStorageDB>> NewAppStorageDB(const std::string& rootURI,
                                                      const std::string& name);

// The file-name form of a list name: "%" as "%25", "/" as "%2F", NUL as "%00";
// every other byte as it is.
std::string encodeListName(std::string_view name);
// The reverse: each "%25", "%2F" and "%00" (either case) becomes its byte;
// any other "%" stays as it is, so a name without a valid escape reads
// unchanged.
std::string decodeListName(std::string_view fileName);

}  // namespace cartly
