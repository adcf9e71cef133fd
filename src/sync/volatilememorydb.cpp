/*
 * Holds lists by name within named collections, plus a queue of key pairs whose lists are looked
 * up only when PopAll hands them out. PopAll works from a snapshot of the queue and takes the
 * handled pairs off in one go, after the last pair or when the callback fails. The walk lock is
 * taken before the data lock, which is let go around each callback.
 */
#include "sync/volatilememorydb.h"

#include <cstddef>

namespace cartly {

VolatileMemoryDB::VolatileMemoryDB(std::string name) : name_(std::move(name)) {
  collections_["cache"];
  collections_["original"];
}

std::shared_ptr<VolatileMemoryDB> NewVolatileMemoryDB(std::string name) {
  return std::make_shared<VolatileMemoryDB>(std::move(name));
}

Status VolatileMemoryDB::Close() {
  return {};
}

Status VolatileMemoryDB::DropCollection(const std::string& collection) {
  std::lock_guard lock(mu_);
  // Leaves an empty collection in place, also for a name not held before.
  collections_[collection] = Collection{};
  return {};
}

Result<List> VolatileMemoryDB::Get(const std::string& collection, const std::string& name) {
  std::lock_guard lock(mu_);
  auto c = collections_.find(collection);
  // An unknown collection and an unknown list end in the same not-found error.
  if (c != collections_.end()) {
    auto l = c->second.find(name);
    if (l != c->second.end()) return l->second;
  }
  return fail(notFoundError(collection, name));
}

Status VolatileMemoryDB::Lists(const std::string& collection, const std::function<void(List)>& f) {
  // The callback gets copies taken under the lock and runs without it, so it
  // may call back into the database.
  std::vector<List> lists;
  {
    std::lock_guard lock(mu_);
    auto c = collections_.find(collection);
    // An unknown collection counts as empty: f is not called and the result is success.
    if (c == collections_.end()) return {};
    lists.reserve(c->second.size());
    for (const auto& [_, list] : c->second) lists.push_back(list);
  }
  for (auto& list : lists) f(std::move(list));
  return {};
}

std::string VolatileMemoryDB::Name() const {
  return name_;
}

Status VolatileMemoryDB::PopAll(const std::function<Status(List cache, List original)>& f) {
  std::lock_guard pop(popMu_);
  std::vector<std::pair<std::string, std::string>> pairs;
  {
    std::lock_guard lock(mu_);
    // A copy, so the keys stay valid while a callback's Queue call grows queue_.
    pairs = queue_;
  }
  // Pairs queued while the walk runs land behind `pairs` and stay queued.
  auto dropFront = [this](size_t n) {
    // Takes the lock itself, so it must be called without it: std::mutex cannot be locked twice by
    // one thread.
    std::lock_guard lock(mu_);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  };
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [cacheKey, originalKey] = pairs[i];
    List cache, original;
    {
      std::lock_guard lock(mu_);
      const Collection& cached = collections_["cache"];
      auto c = cached.find(cacheKey);
      if (c == cached.end()) return fail(errorf("unable to find {} in {}", cacheKey, "cache"));
      const Collection& originals = collections_["original"];
      auto o = originals.find(originalKey);
      if (o == originals.end()) {
        return fail(errorf("unable to find {} in {}", originalKey, "original"));
      }
      // Copied out so that f gets lists of its own and can run after the lock is released.
      cache = c->second;
      original = o->second;
    }
    Status st = f(std::move(cache), std::move(original));
    if (!st) {
      // The index equals the number of pairs already sent: a failure at i = 2 of 5 removes pairs 0
      // and 1 and leaves the failed one at the front.
      dropFront(i);
      return st;
    }
  }
  // Counts the snapshot, not the queue: with 5 pairs at the start and 1 added by a callback, 5 go
  // and 1 stays.
  dropFront(pairs.size());
  return {};
}

Status VolatileMemoryDB::Queue(const std::string& cacheKey, const std::string& originalKey) {
  std::lock_guard lock(mu_);
  queue_.emplace_back(cacheKey, originalKey);
  return {};
}

Status VolatileMemoryDB::Replace(const std::string& collection, const std::vector<List>& lists) {
  Collection fresh;
  // Of two lists with the same name, the later one wins.
  for (const auto& list : lists) fresh.insert_or_assign(list.Name, list);
  std::lock_guard lock(mu_);
  collections_[collection] = std::move(fresh);
  return {};
}

Result<std::string> VolatileMemoryDB::Store(const std::string& collection, const List& list) {
  std::lock_guard lock(mu_);
  // The name is the key, so the returned value can be passed to Queue.
  collections_[collection].insert_or_assign(list.Name, list);
  return list.Name;
}

}  // namespace cartly
