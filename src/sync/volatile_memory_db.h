// A list database that lives in memory only: what it holds is lost when the
// process ends. The window falls back to it when its on-disk database cannot
// be opened; tests use it as the plain reference database.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"
#include "sync/db.h"

namespace cartly {

class VolatileMemoryDb : public Db {
 public:
  // Holds `name`, the empty collections "cache" and "original" and an empty queue.
  explicit VolatileMemoryDb(std::string name);

  Status close() override;
  Status dropCollection(Collection collection) override;
  Result<List> get(Collection collection, const std::string& key) override;
  Status lists(Collection collection, const std::function<void(List)>& f) override;
  std::string name() const override;
  using Db::popAll;
  Status popAll(const Sender& f) override;
  Status queue(const std::string& cacheKey, const std::string& originalKey) override;
  Result<size_t> queueLength() override;
  Status replace(Collection collection, const std::vector<List>& lists) override;
  // Ids are "1", "2", … in the order the pairs were set aside.
  Result<std::vector<SetAsideChange>> setAsideChanges() override;
  Status retrySetAside(const std::string& id) override;
  Status discardSetAside(const std::string& id) override;
  Result<std::string> store(Collection collection, const List& list) override;

 private:
  using ListsByKey = std::map<std::string, List>;

  const std::string name_;
  // Keeps two popAll walks from removing each other's pairs; held across the
  // callback, so it comes before mutex_.
  Mutex popMutex_ ACQUIRED_BEFORE(mutex_);
  // Never held while a caller's callback runs.
  mutable Mutex mutex_;
  // Both collections, from the start.
  std::map<Collection, ListsByKey> collections_ GUARDED_BY(mutex_);
  struct Queued {
    std::string cacheKey;
    std::string originalKey;
    bool sending = false;  // a walk has handed it out and not seen it through
  };
  // Oldest first. Only popAll removes pairs, and only from the front;
  // everything else appends.
  std::vector<Queued> queue_ GUARDED_BY(mutex_);
  // Pairs a callback set aside, with the lists they named then, oldest first.
  std::vector<SetAsideChange> setAside_ GUARDED_BY(mutex_);
  int lastSetAsideId_ GUARDED_BY(mutex_) = 0;
};

std::shared_ptr<VolatileMemoryDb> newVolatileMemoryDb(std::string name);

}  // namespace cartly
