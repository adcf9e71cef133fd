// The list database of the command line, over the marl document store: each
// list is one document in the collection "cache" or "original", each queued
// change one document in "queue". Everything lives in the collection files of
// the database directory.
//
// List document: {"name": text, "group": text, "id": number, "items": the
// items' JSON form (an array, or null for a list without a sequence), "_id"}.
// Queue entry:   {"cache": object id in "cache", "original": object id in
// "original", "_id"}.
//
// Keys are object ids (UUID texts), not list names. Unlike the in-memory
// database, Store of a name the collection already holds changes only the
// stored "items" (group and id stay), Get fails with NotFound when several
// documents carry the name, and Replace gives every list a new id, so a queue
// entry naming an id from before the replacement no longer resolves.
//
// Thread safety: every operation may be called from several threads. Each
// compound operation (Store, Get, Replace, the steps of PopAll) runs under one
// lock of this database, so two Stores of one new name never both insert; the
// lock is not held while the PopAll callback runs, which may call Store.
// Queue walks run one at a time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"
#include "marl/db.h"
#include "sync/db.h"

namespace cartly {

class MarlDB : public DB {
 public:
  MarlDB(const MarlDB&) = delete;
  MarlDB& operator=(const MarlDB&) = delete;

  // The list-database contract (see db.h and above).
  // Closes the marl database; nothing may be called afterwards. Another
  // handle may then open the directory.
  Status Close() override;
  // Removes the collection, file and all: until Replace creates it again,
  // every operation on it fails with "no such collection".
  Status DropCollection(Collection collection) override;
  Result<List> Get(Collection collection, const std::string& name) override;
  Status Lists(Collection collection, const std::function<void(List)>& f) override;
  std::string Name() const override { return name_; }
  Status PopAll(const std::function<Status(List cache, List original)>& f) override;
  Status Queue(const std::string& cacheKey, const std::string& originalKey) override;
  Result<size_t> QueueLength() override;
  Status Replace(Collection collection, const std::vector<List>& lists) override;
  Result<std::string> Store(Collection collection, const List& list) override;

 private:
  friend Result<std::shared_ptr<MarlDB>> NewMarlDB(const std::string& dir);
  MarlDB(marl::DB db, std::string name);

  // The list stored under the object id `id` in `collection`; NotFound when
  // there is none.
  Result<List> getByID(Collection collection, const std::string& id);

  marl::DB db_;
  const std::string name_;  // the directory given at open
  // Serialises the compound operations; never held while a caller's callback runs.
  mutable std::mutex mutex_;
  // One queue walk at a time, so that no entry is handed out twice. Held
  // across the callback, which must not call PopAll.
  std::mutex popMutex_;
};

// Opens (creating when missing, one level) the database in the directory
// `dir` and makes sure the collections "cache", "original" and "queue" exist.
// Errors: "opening %s: %w", "collection %s: %w".
Result<std::shared_ptr<MarlDB>> NewMarlDB(const std::string& dir);

// The readable form of a stored value used in this database's messages:
// objects as {key:value ...} with keys in byte order, arrays as [v ...],
// texts as they are, numbers in shortest form, null as "null".
std::string formatDocValue(const marl::Json& value);

}  // namespace cartly
