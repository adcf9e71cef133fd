#include "sync/volatile_memory_db.h"

#include <cstddef>

namespace cartly {

VolatileMemoryDB::VolatileMemoryDB(std::string name) : name_(std::move(name)) {
  collections_[Collection::kCache];
  collections_[Collection::kOriginal];
}

std::shared_ptr<VolatileMemoryDB> newVolatileMemoryDB(std::string name) {
  return std::make_shared<VolatileMemoryDB>(std::move(name));
}

Status VolatileMemoryDB::close() {
  return {};
}

Status VolatileMemoryDB::dropCollection(Collection collection) {
  MutexLock lock(mutex_);
  collections_[collection] = ListsByKey{};
  return {};
}

Result<List> VolatileMemoryDB::get(Collection collection, const std::string& key) {
  MutexLock lock(mutex_);
  const ListsByKey& lists = collections_.at(collection);
  if (auto l = lists.find(key); l != lists.end()) return l->second;
  return fail(notFoundError(std::string(collectionName(collection)), key));
}

Status VolatileMemoryDB::lists(Collection collection, const std::function<void(List)>& f) {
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

std::string VolatileMemoryDB::name() const {
  return name_;
}

Status VolatileMemoryDB::popAll(const std::function<Status(List cache, List original)>& f) {
  MutexLock pop(popMutex_);
  std::vector<std::pair<std::string, std::string>> pairs;
  {
    MutexLock lock(mutex_);
    pairs = queue_;
  }
  // Pairs queued while the walk runs land behind `pairs` and stay queued.
  auto dropFront = [this](size_t n) {
    MutexLock lock(mutex_);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  };
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [cacheKey, originalKey] = pairs[i];
    List cache, original;
    {
      MutexLock lock(mutex_);
      const ListsByKey& cached = collections_.at(Collection::kCache);
      auto c = cached.find(cacheKey);
      if (c == cached.end()) {
        return fail(errorf("unable to find {} in {}", cacheKey, Collection::kCache));
      }
      const ListsByKey& originals = collections_.at(Collection::kOriginal);
      auto o = originals.find(originalKey);
      if (o == originals.end()) {
        return fail(errorf("unable to find {} in {}", originalKey, Collection::kOriginal));
      }
      cache = c->second;
      original = o->second;
    }
    Status st = f(std::move(cache), std::move(original));
    if (!st) {
      dropFront(i);
      return st;
    }
  }
  dropFront(pairs.size());
  return {};
}

Status VolatileMemoryDB::queue(const std::string& cacheKey, const std::string& originalKey) {
  MutexLock lock(mutex_);
  queue_.emplace_back(cacheKey, originalKey);
  return {};
}

Result<size_t> VolatileMemoryDB::queueLength() {
  MutexLock lock(mutex_);
  return queue_.size();
}

Status VolatileMemoryDB::replace(Collection collection, const std::vector<List>& lists) {
  ListsByKey fresh;
  for (const auto& list : lists) fresh.insert_or_assign(listKey(list), list);
  MutexLock lock(mutex_);
  collections_[collection] = std::move(fresh);
  return {};
}

Result<std::string> VolatileMemoryDB::store(Collection collection, const List& list) {
  MutexLock lock(mutex_);
  std::string key = listKey(list);
  collections_[collection].insert_or_assign(key, list);
  return key;
}

}  // namespace cartly
