// The list database of the command line, over the marl document store: each
// list is one document in the collection "cache" or "original", each queued
// change one document in "queue". Everything lives in the collection files of
// the database directory.
//
// List document: {"name": text, "group": text, "id": number, "items": the
// items' JSON form (an array, or null for a list without a sequence), "_id"},
// and "details" for a list of a current server ({"uuid", "createdAt",
// "marker"}, texts; "labelOrder": texts, only when there are any). An item of
// such a list may have "details" too: {"id", "note", "unitId", "foodId",
// "labelId": texts; "quantity", "position": numbers; "stamp": text, and
// "recipes": texts, each only when there is one}. Members are in marl's byte order at
// every depth; a list or item without details has no "details" member, so its record is what it was
// before details existed.
// Queue entry:   {"cache": object id in "cache", "original": object id in
// "original", "_id"}, and "sending": true once a walk has handed it out to
// be sent (so that after a crash it is resent with care).
//
// Set-aside change (a document of "damaged"): the queue entry as it was
// (its "_id" too), and "why": text, "setAsideAt": text (UTC, as
// setAsideTimeText writes it), "cacheList" and "originalList": the list
// documents the entry pointed to, as stored then, without their "_id", each
// only when the entry resolved to it (and, should the whole record pass
// marl's size limit, "originalList" and then "cacheList" are left out, with
// a log line). A record an older version set aside is the entry alone.
//
// Queue keys are object ids (UUID texts); lists are found by their listKey
// (the name, and the identity in "details" where there is one). Unlike the
// in-memory database, Store of a key the collection already holds changes only
// the stored "items" and "details" (group and id stay), Get fails with
// NotFound when several documents carry the key, and Replace gives every list a new id (unless the
// collection already holds exactly those lists, when nothing is written), so a
// queue entry naming an id from before the replacement no longer resolves.
//
// Nothing stored can hide other lists: a list that marl can't hold exactly (a
// number beyond what a double holds, a detail number that is not finite, a
// record over marl's size limit) is refused on its own, by Store with an
// error and by Replace with a log line (the copy it held before stays) while
// every other list is stored.
// Replace swaps the whole collection in one
// rename, so a crash leaves the old or the new version. A queue entry that
// can't be resolved to two lists (a missing or non-text key, an id that no
// list carries, a list document that isn't a list), or that popAll's
// callback sets aside, is moved to the collection "damaged" with copies of
// the lists it points to (see above) and a log line naming it, and popAll
// goes on.
//
// Thread safety: every operation may be called from several threads. Each
// compound operation (Store, Get, Replace, the steps of popAll) runs under one
// lock of this database, so two Stores of one new name never both insert; the
// lock is not held while the popAll callback runs, which may call Store.
// Queue walks run one at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "base/thread_annotations.h"
#include "lists/lists.h"
#include "marl/db.h"
#include "sync/db.h"

namespace cartly {

class MarlDb : public Db {
 public:
  MarlDb(const MarlDb&) = delete;
  MarlDb& operator=(const MarlDb&) = delete;

  // The list-database contract (see db.h and above).
  // Closes the marl database; nothing may be called afterwards. Another
  // handle may then open the directory.
  Status close() override;
  // Removes the collection, file and all: until Replace creates it again,
  // every operation on it fails with "no such collection".
  Status dropCollection(Collection collection) override;
  Result<List> get(Collection collection, const std::string& key) override;
  Status lists(Collection collection, const std::function<void(List)>& f) override;
  std::string name() const override { return name_; }
  using Db::popAll;
  Status popAll(const Sender& f) override;
  Status queue(const std::string& cacheKey, const std::string& originalKey) override;
  Result<size_t> queueLength() override;
  Status replace(Collection collection, const std::vector<List>& lists) override;
  Result<std::string> store(Collection collection, const List& list) override;
  // The records of "damaged", in the order they were set aside; the id is
  // the record's "_id" (the queue entry's). A kept list document that no
  // longer reads as a list counts as not kept.
  Result<std::vector<SetAsideChange>> setAsideChanges() override;
  Status retrySetAside(const std::string& id) override;
  Status discardSetAside(const std::string& id) override;

 private:
  friend Result<std::shared_ptr<MarlDb>> newMarlDb(const std::string& dir, FileSystem& fs);
  MarlDb(marl::Db db, std::string name);

  // The list stored under the object id `id` in `collection`; NotFound when
  // there is none.
  Result<List> getById(Collection collection, const std::string& id) REQUIRES(mutex_);
  // The two lists of a queue entry, or in `damage` why they can't be had for
  // good; an error is a failure worth retrying.
  Result<std::optional<std::pair<List, List>>> resolve(const marl::Document& entry,
                                                       std::string& damage) EXCLUDES(mutex_);
  // The record of "damaged" of that id; an error when there is none.
  Result<marl::Document> setAsideRecord(const std::string& id) REQUIRES(mutex_);
  // Moves the entry from "queue" to "damaged", with copies of the lists it
  // points to, and logs `damage`.
  Status moveAside(const marl::Document& entry, const std::string& damage) EXCLUDES(mutex_);

  const std::string name_;  // the directory given at open
  // One queue walk at a time, so that no entry is handed out twice. Held
  // across the callback, which must not call popAll.
  Mutex popMutex_ ACQUIRED_BEFORE(mutex_);
  // Serialises the compound operations; never held while a caller's callback runs.
  mutable Mutex mutex_;
  marl::Db db_ GUARDED_BY(mutex_);
};

// Opens (creating when missing, one level) the database in the directory
// `dir` and makes sure the collections "cache", "original" and "queue" exist.
// Every file-system call goes through `fs`, which must outlive the database.
// Errors: "opening %s: %w", "collection %s: %w".
Result<std::shared_ptr<MarlDb>> newMarlDb(const std::string& dir,
                                          FileSystem& fs = defaultFileSystem());

// What a user can do when the database in `dir` can't be opened: one line
// saying whether it holds anything but copies of the server's lists (changes
// still queued, in its own queue or, when `dir` is the window's database, in
// the window's queue folder) and how to start afresh.
std::string openFailureAdvice(const std::string& dir);

// The readable form of a stored value used in this database's messages:
// objects as {key:value ...} with keys in byte order, arrays as [v ...],
// texts as they are, numbers in shortest form, null as "null".
std::string formatDocValue(const marl::Json& value);

}  // namespace cartly
