// A list database that lives in memory only: what it holds is lost when the
// process ends. The window falls back to it when its on-disk database cannot
// be opened; tests use it as the plain reference database.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sync/db.h"

namespace cartly {

class VolatileMemoryDB : public DB {
 public:
  // Holds `name`, the empty collections "cache" and "original" and an empty queue.
  explicit VolatileMemoryDB(std::string name);

  Status Close() override;
  Status DropCollection(Collection collection) override;
  Result<List> Get(Collection collection, const std::string& name) override;
  Status Lists(Collection collection, const std::function<void(List)>& f) override;
  std::string Name() const override;
  Status PopAll(const std::function<Status(List cache, List original)>& f) override;
  Status Queue(const std::string& cacheKey, const std::string& originalKey) override;
  Result<size_t> QueueLength() override;
  Status Replace(Collection collection, const std::vector<List>& lists) override;
  Result<std::string> Store(Collection collection, const List& list) override;

 private:
  using ListsByName = std::map<std::string, List>;

  const std::string name_;
  // Guards collections_ and queue_. Never held while a caller's callback runs.
  mutable std::mutex mutex_;
  std::map<Collection, ListsByName> collections_;  // both collections, from the start
  // (cache key, original key), oldest first. Only PopAll removes pairs, and
  // only from the front; everything else appends.
  std::vector<std::pair<std::string, std::string>> queue_;
  // Keeps two PopAll walks from removing each other's pairs.
  std::mutex popMutex_;
};

std::shared_ptr<VolatileMemoryDB> NewVolatileMemoryDB(std::string name);

}  // namespace cartly
