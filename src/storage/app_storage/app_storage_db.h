// The window's list database: one directory per collection in the
// application's storage, one JSON file per list and one per queued change, so
// that lists and the upload queue survive restarts.
//
// Layout under the root URI R and the database name N:
//   R/N                     the database home; also holds the temporaries of
//                           writes in progress (".tmp-*"), removed at open
//   R/N/cache, R/N/original one file per list, named I.L: the list's ULID, a
//                           "." and its key (listKey: its name, and for a
//                           list of a current server a 0x1F byte and its
//                           identity) with "%" as "%25", "/" as "%2F"
//                           and NUL as "%00"; the bytes of toJson(list). When
//                           I.L would pass the file system's 255 bytes, L is
//                           cut short (at a character boundary) and followed
//                           by "%~" and 16 hex digits of a hash of the key;
//                           the full key is then read from the file.
//                           "%~" never comes out of the escaping above, so
//                           such a name is never taken for a plain one.
//   R/N/queue               one file per queued change, named by its ULID:
//                           {"cache":"<ULID>","original":"<ULID>"}, and
//                           ,"sending":true at the end once a queue walk
//                           has handed it out to be sent
//   R/N/damaged             queued changes set aside (made when first needed):
//                           a folder per change, named as its queue entry,
//                           or, when that name is taken, that name, a "."
//                           and a new ULID. The folder holds "entry" (the
//                           queue entry, moved here whole: a file, or
//                           whatever stood in the queue), "why" (the time it
//                           was set aside, as setAsideTimeText writes it, a
//                           newline and the reason) and "cache" and
//                           "original": byte copies of the list files the
//                           entry named, each only when it named one. A
//                           change an older version set aside is the entry
//                           alone, a file or folder named so (a folder
//                           without "why").
//   R/N/.tmp-aside-U        a record being made, renamed into damaged whole
//   R/N/.stage-C, .old-C    a new collection C being swapped in by Replace
//
// Every file is written to a temporary, flushed to the device, and renamed
// into place, and the directory is flushed after the rename, so that a crash
// or a power loss leaves the old file or the new one, never a part of either.
// Replace writes the whole new collection into .stage-C, moves C to .old-C
// and .stage-C to C; an open after a crash finishes or undoes that swap, so a
// collection is always one whole version.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "lists/lists.h"
#include "storage/app_storage/ulid.h"
#include "storage/app_storage/uri_storage.h"
#include "sync/db.h"

namespace cartly {

struct QueueEntry;

class AppStorageDb : public Db {
 public:
  AppStorageDb(const AppStorageDb&) = delete;
  AppStorageDb& operator=(const AppStorageDb&) = delete;

  // Does nothing; the database may be dropped without it.
  Status close() override;
  // Empties the collection. The index keeps its entries, so a later Store of
  // a list key the collection held takes its old identifier again.
  Status dropCollection(Collection collection) override;
  // The list of that key, found through the index.
  Result<List> get(Collection collection, const std::string& key) override;
  // Every list file of the collection, in file-name (identifier) order. A
  // file that can't be read or holds no list is skipped and logged (once per
  // file while the database is open); `f` still gets every other list, and
  // the first such failure is returned at the end.
  Status lists(Collection collection, const std::function<void(List)>& f) override;
  std::string name() const override;
  // Deletes each queue entry as soon as `f` took it; a failure of `f`, or of
  // the disk, leaves that entry and the later ones queued. An entry that
  // can't be used (not a queue entry, or a key naming no list or a damaged
  // one), or that `f` sets aside, is moved whole into the "damaged" folder
  // with copies of its lists (see above), logged, and passed over; the walk
  // goes on, and a last log line names the unreadable ones.
  using Db::popAll;
  Status popAll(const Sender& f) override;
  Status queue(const std::string& cacheKey, const std::string& originalKey) override;
  // Counts the files of the queue folder.
  Result<size_t> queueLength() override;
  // Swaps in the whole new collection at once (see the layout above), or
  // writes nothing when the collection already holds exactly these lists. A
  // list that can't be stored exactly (see Store) is left out, logged, and
  // keeps the copy the collection had, so one bad list never costs the
  // others. On failure the collection is the old one whole.
  Status replace(Collection collection, const std::vector<List>& lists) override;
  // The key is the list's object identifier in the collection. A list whose
  // file would not read back as it was stored (a text that is not valid
  // UTF-8, a detail number that is not finite) is refused before anything
  // changes.
  Result<std::string> store(Collection collection, const List& list) override;
  // The folders and files of "damaged" in name order; the id is the name.
  // A kept copy that doesn't read as a list counts as not kept.
  Result<std::vector<SetAsideChange>> setAsideChanges() override;
  Status retrySetAside(const std::string& id) override;
  Status discardSetAside(const std::string& id) override;

 private:
  friend Result<std::shared_ptr<AppStorageDb>> newAppStorageDb(const std::string& rootUri,
                                                               const std::string& name,
                                                               std::shared_ptr<FileSystem> fs);

  // Where the index finds a list: its identifier and the file that holds it
  // (a file written by this code is named as the layout says; an older file
  // keeps the name it had).
  struct IndexEntry {
    std::string id;
    std::string fileName;
  };
  using Index = std::map<std::string, IndexEntry>;

  AppStorageDb(std::string name, Uri home, std::map<Collection, Uri> containers, Uri queueDir,
               std::map<Collection, Index> indexes, UlidSource entropy,
               std::shared_ptr<FileSystem> fs);

  static Result<Index> loadIndex(const Uri& dir, FileSystem& fs);
  // Sets `*damaged` when the file was read but holds no list.
  static Result<List> readList(const Uri& object, FileSystem& fs, bool* damaged = nullptr);
  // Sets `*damaged` when no file has that identifier or it holds no list.
  Result<List> getById(Collection collection, const std::string& id, bool* damaged = nullptr)
      REQUIRES(mutex_);
  Result<const IndexEntry*> indexEntry(Collection collection, const std::string& key)
      REQUIRES(mutex_);
  Status dropLocked(Collection collection) REQUIRES(mutex_);
  Status replaceLocked(Collection collection, const std::map<std::string, std::string>& files)
      REQUIRES(mutex_);
  // Moves the queue entry `entry` into a record of "damaged" with copies of
  // the list files `pointed` names (those there are) and logs `why`.
  Status setAsideLocked(const Uri& entry, const std::string& entryName, const QueueEntry& pointed,
                        const std::string& why) REQUIRES(mutex_);
  // The file of the collection whose identifier is `id`; none for none.
  Result<std::optional<Uri>> fileById(Collection collection, const std::string& id)
      REQUIRES(mutex_);
  // The record of "damaged" named `id`; an error when there is none.
  Result<Uri> setAsideRecord(const std::string& id) REQUIRES(mutex_);
  Result<std::string> newId() REQUIRES(mutex_);
  // Writes `data` to a fresh temporary in the home, flushes it and renames it
  // to `target` in `dir`, then flushes `dir`; `target` keeps its old content
  // if anything before the rename fails.
  Status writeAtomically(const Uri& dir, const Uri& target, std::string_view data);

  const std::string name_;
  const Uri home_;
  const std::map<Collection, Uri> containers_;  // both collections
  const Uri queueDir_;
  const std::shared_ptr<FileSystem> fs_;  // every call to the disk goes through it

  // Guards everything below. Held for each step of an operation, never while
  // a caller's callback runs.
  Mutex mutex_;
  std::map<Collection, Index> indexes_ GUARDED_BY(mutex_);  // both collections; only grow
  UlidSource entropy_ GUARDED_BY(mutex_);
  std::set<std::string> reported_ GUARDED_BY(mutex_);  // damaged list files already logged
};

// Opens the database `name` under the directory `rootUri` ("file:///abs/dir"),
// creating its home and its three directories when missing. The root must
// exist. Finishes or undoes a swap of Replace that a crash cut short, and
// removes temporaries that an interrupted write left behind. Every call to
// the disk, reads included, goes through `fs` (the real system calls when
// null).
Result<std::shared_ptr<AppStorageDb>> newAppStorageDb(const std::string& rootUri,
                                                      const std::string& name,
                                                      std::shared_ptr<FileSystem> fs = nullptr);

// The file-name form of a list name: "%" as "%25", "/" as "%2F", NUL as "%00";
// every other byte as it is.
std::string encodeListName(std::string_view name);
// The reverse: each "%25", "%2F" and "%00" (either case) becomes its byte;
// any other "%" stays as it is, so a name without a valid escape reads
// unchanged.
std::string decodeListName(std::string_view fileName);
// The name of the file that holds the list `name` under the identifier `id`:
// "id.encoded name", shortened as the layout says when that passes 255 bytes.
std::string listFileName(std::string_view id, std::string_view name);

}  // namespace cartly
