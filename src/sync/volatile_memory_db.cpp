/*
 * Keeps the lists of both collections in maps by key, and a queue whose pairs hold keys, not
 * lists. popAll looks both lists up when it hands a pair to its callback, so a list stored again
 * under the same key after queueing is the one sent. A pair leaves the queue once the callback
 * succeeds or answers with a SetAside error; then its lists go into a set-aside record, from which
 * retrySetAside can queue them again.
 */
#include "sync/volatile_memory_db.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "base/log.h"

namespace cartly {

VolatileMemoryDb::VolatileMemoryDb(std::string name) : name_(std::move(name)) {
  // Indexing creates the empty entry. get, lists and popAll use at(), which throws when the entry
  // is missing.
  collections_[Collection::kCache];
  collections_[Collection::kOriginal];
}

std::shared_ptr<VolatileMemoryDb> newVolatileMemoryDb(std::string name) {
  return std::make_shared<VolatileMemoryDb>(std::move(name));
}

Status VolatileMemoryDb::close() {
  return {};
}

Status VolatileMemoryDb::dropCollection(Collection collection) {
  MutexLock lock(mutex_);
  // Queued pairs stay, so a walk fails on a pair whose list was dropped until a list is stored
  // under that key again.
  collections_[collection] = ListsByKey{};
  return {};
}

Result<List> VolatileMemoryDb::get(Collection collection, const std::string& key) {
  MutexLock lock(mutex_);
  const ListsByKey& lists = collections_.at(collection);
  if (auto l = lists.find(key); l != lists.end()) return l->second;
  return fail(notFoundError(std::string(collectionName(collection)), key));
}

Status VolatileMemoryDb::lists(Collection collection, const std::function<void(List)>& f) {
  // The callback gets copies taken under the lock and runs without it, so it
  // may call back into the database.
  std::vector<List> lists;
  {
    MutexLock lock(mutex_);
    const ListsByKey& held = collections_.at(collection);
    lists.reserve(held.size());
    for (const auto& [_, list] : held) lists.push_back(list);
  }
  for (auto& list : lists) f(std::move(list));
  return {};
}

std::string VolatileMemoryDb::name() const {
  return name_;
}

// popMutex_ is held while f runs: f may queue or store, but must not call popAll.
Status VolatileMemoryDb::popAll(const Sender& f) {
  MutexLock pop(popMutex_);
  size_t count;
  {
    MutexLock lock(mutex_);
    count = queue_.size();
  }
  // Pairs queued while the walk runs land behind the first `count` and stay
  // queued; only this walk removes pairs, so the front ones stay put.
  for (size_t done = 0; done < count; ++done) {
    List cache, original;
    bool mayHaveLanded;
    {
      MutexLock lock(mutex_);
      // Looked up afresh on each pass and used only under the lock, since a push_back may move the
      // vector's elements.
      Queued& pair = queue_.front();
      const ListsByKey& cached = collections_.at(Collection::kCache);
      auto c = cached.find(pair.cacheKey);
      if (c == cached.end()) {
        // The pair stays at the front, so later walks stop here too while the list is missing.
        return fail(errorf("unable to find {} in {}", pair.cacheKey, Collection::kCache));
      }
      const ListsByKey& originals = collections_.at(Collection::kOriginal);
      auto o = originals.find(pair.originalKey);
      if (o == originals.end()) {
        return fail(errorf("unable to find {} in {}", pair.originalKey, Collection::kOriginal));
      }
      cache = c->second;
      original = o->second;
      // Gives the old flag and sets it: false the first time a pair is handed out, true once an
      // earlier walk's callback failed on it.
      mayHaveLanded = std::exchange(pair.sending, true);
    }
    Status st = f(cache, original, mayHaveLanded);
    // Leaves before the erase, so order is kept: if the second of three pairs fails, two stay
    // queued and the next walk starts with that second one, its mayHaveLanded true.
    if (!st && !detailOf<SetAside>(st.error())) return st;
    if (!st) logf("set aside the queued change of {}: {}", cache.name, st.error().message());
    MutexLock lock(mutex_);
    if (!st) {
      // Members are initialised in the order written, so listName is copied before cache is moved
      // from.
      setAside_.push_back(SetAsideChange{.id = std::to_string(++lastSetAsideId_),
                                         .listName = cache.name,
                                         .why = st.error().message(),
                                         .when = std::chrono::system_clock::now(),
                                         .cache = std::move(cache),
                                         .original = std::move(original)});
    }
    queue_.erase(queue_.begin());
  }
  return {};
}

// The keys are not checked here; a missing list shows only in popAll.
Status VolatileMemoryDb::queue(const std::string& cacheKey, const std::string& originalKey) {
  MutexLock lock(mutex_);
  queue_.push_back({cacheKey, originalKey});
  return {};
}

Result<size_t> VolatileMemoryDb::queueLength() {
  MutexLock lock(mutex_);
  return queue_.size();
}

Status VolatileMemoryDb::replace(Collection collection, const std::vector<List>& lists) {
  ListsByKey fresh;
  // Of two lists with the same key, the later one wins.
  for (const auto& list : lists) fresh.insert_or_assign(listKey(list), list);
  MutexLock lock(mutex_);
  collections_[collection] = std::move(fresh);
  return {};
}

Result<std::vector<SetAsideChange>> VolatileMemoryDb::setAsideChanges() {
  MutexLock lock(mutex_);
  return setAside_;
}

Status VolatileMemoryDb::retrySetAside(const std::string& id) {
  MutexLock lock(mutex_);
  auto found = std::ranges::find(setAside_, id, &SetAsideChange::id);
  if (found == setAside_.end()) return fail(errorf("no change set aside as {}", id));
  // Every pair this database sets aside keeps both lists.
  std::string cacheKey = listKey(*found->cache);
  std::string originalKey = listKey(*found->original);
  // Overwrites whatever the collections now hold under these keys, because the queue can only
  // refer to lists by key.
  collections_[Collection::kCache].insert_or_assign(cacheKey, *found->cache);
  collections_[Collection::kOriginal].insert_or_assign(originalKey, *found->original);
  // Joins the back of the queue as a new pair, with sending false again.
  queue_.push_back({std::move(cacheKey), std::move(originalKey)});
  setAside_.erase(found);
  return {};
}

Status VolatileMemoryDb::discardSetAside(const std::string& id) {
  MutexLock lock(mutex_);
  auto found = std::ranges::find(setAside_, id, &SetAsideChange::id);
  if (found == setAside_.end()) return fail(errorf("no change set aside as {}", id));
  setAside_.erase(found);
  return {};
}

// Gives back the key that queue expects for this list.
Result<std::string> VolatileMemoryDb::store(Collection collection, const List& list) {
  MutexLock lock(mutex_);
  std::string key = listKey(list);
  collections_[collection].insert_or_assign(key, list);
  return key;
}

}  // namespace cartly
