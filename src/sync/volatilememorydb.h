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
  Status DropCollection(const std::string& collection) override;
  Result<List> Get(const std::string& collection, const std::string& name) override;
  Status Lists(const std::string& collection, const std::function<void(List)>& f) override;
  std::string Name() const override;
  Status PopAll(const std::function<Status(List cache, List original)>& f) override;
  Status Queue(const std::string& cacheKey, const std::string& originalKey) override;
  Status Replace(const std::string& collection, const std::vector<List>& lists) override;
  Result<std::string> Store(const std::string& collection, const List& list) override;

 private:
  using Collection = std::map<std::string, List>;

  const std::string name_;
  // Guards collections_ and queue_. Never held while a caller's callback runs.
  mutable std::mutex mu_;
  std::map<std::string, Collection> collections_;
  // (cache key, original key), oldest first. Only PopAll removes pairs, and
  // only from the front; everything else appends.
  std::vector<std::pair<std::string, std::string>> queue_;
  // Keeps two PopAll walks from removing each other's pairs.
  std::mutex popMu_;
};

std::shared_ptr<VolatileMemoryDB> NewVolatileMemoryDB(std::string name);

}  // namespace cartly
