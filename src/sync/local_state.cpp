#include "sync/local_state.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "lists/item_order.h"
#include "sync/identity.h"

namespace cartly {

LocalState::LocalState(std::shared_ptr<Db> db, std::atomic<size_t>& queued)
    : db_(std::move(db)), queued_(queued) {}

bool LocalState::fromCurrentServer() {
  if (!currentServer_) {
    bool any = false;
    (void)db_->lists(Collection::kCache, [&](List l) { any = any || l.details.has_value(); });
    currentServer_ = any;
  }
  return *currentServer_;
}

Status LocalState::save(const List& list, List* saved) {
  MutexLock lock(mutex_);
  List edited = list;
  const bool savedAsNew = list.id < 0;  // `saved` may be `list`
  giveIdentity(edited, *db_, [this]() REQUIRES(mutex_) { return fromCurrentServer(); });
  if (saved) *saved = edited;
  const std::string key = listKey(edited);
  if (edited.id < 0) {
    if (auto known = created_.find(key); known != created_.end()) {
      // A copy of a list this store has created already, from before it got
      // its ID. An empty one is the same list added again: nothing changes.
      if (edited.items.empty()) return {};
      edited.id = known->second;
    }
  }
  List original;
  if (auto base = windowBases_.find(key); base != windowBases_.end() && edited.id >= 0) {
    original = std::move(base->second);
    windowBases_.erase(base);
  } else if (savedAsNew && edited.id >= 0) {
    auto stored = db_->get(Collection::kOriginal, key);
    original =
        stored ? *stored : List{.name = edited.name, .id = edited.id, .details = edited.details};
  } else if (edited.id < 0) {
    // The server creates the list empty, so every item the user put in
    // before the first flush must count as added.
    original = List{.name = edited.name, .id = -1, .details = edited.details};
  } else {
    auto stored = db_->get(Collection::kOriginal, key);
    if (!stored) return fail(errorf("error queueing list: {}", stored.error()));
    original = std::move(*stored);
  }
  auto originalKey = db_->store(Collection::kOriginal, original);
  if (!originalKey) return fail(errorf("error queueing list: {}", originalKey.error()));
  ++saves_;
  ++revision_;
  auto cacheKey = db_->store(Collection::kCache, edited);
  if (!cacheKey) return fail(errorf("error queueing list: {}", cacheKey.error()));
  return db_->queue(*cacheKey, *originalKey);
}

void LocalState::refreshQueued() {
  if (auto length = db_->queueLength()) queued_.store(*length);
}

uint64_t LocalState::saves() {
  MutexLock lock(mutex_);
  return saves_;
}

uint64_t LocalState::revision() {
  MutexLock lock(mutex_);
  return revision_;
}

std::vector<List> LocalState::listsForWindow() {
  std::vector<List> lists;
  MutexLock lock(mutex_);
  windowBases_.clear();
  // A failure part-way keeps the lists read before it.
  (void)db_->lists(Collection::kCache, [&](List l) { lists.push_back(std::move(l)); });
  return lists;
}

bool LocalState::showing(uint64_t revision, const std::vector<std::string>& keys) {
  MutexLock lock(mutex_);
  if (revision_ != revision) return false;
  for (const std::string& key : keys) windowBases_.erase(key);
  return true;
}

bool LocalState::showingWithoutWaiting(uint64_t revision, const std::vector<std::string>& keys) {
  if (!mutex_.try_lock()) return false;
  const bool current = revision_ == revision;
  if (current) {
    for (const std::string& key : keys) windowBases_.erase(key);
  }
  mutex_.unlock();
  return current;
}

void LocalState::oweToWindow(const std::vector<std::string>& keys) {
  MutexLock lock(owedMutex_);
  owed_.insert(keys.begin(), keys.end());
}

void LocalState::beginRound() {
  MutexLock lock(mutex_);
  roundBefore_.clear();
  roundReplaced_ = false;
  roundChanged_.clear();
  roundRemoved_.clear();
}

void LocalState::noteBefore(const std::string& key, const std::optional<List>& copy) {
  roundBefore_.try_emplace(key, copy);
}

std::optional<int64_t> LocalState::createdId(const std::string& key) {
  MutexLock lock(mutex_);
  auto known = created_.find(key);
  if (known == created_.end()) return std::nullopt;
  return known->second;
}

void LocalState::noteCreated(const std::string& key, int64_t id) {
  MutexLock lock(mutex_);
  created_[key] = id;
  adoptId(key, id);
}

void LocalState::noteRecreated(const std::string& key, int64_t from, int64_t to) {
  MutexLock lock(mutex_);
  created_[key] = to;
  moveId(key, from, to);
}

void LocalState::forgetCreated(const std::string& key, int64_t id) {
  MutexLock lock(mutex_);
  if (auto known = created_.find(key); known != created_.end() && known->second == id) {
    created_.erase(known);
  }
}

void LocalState::adoptId(const std::string& key, int64_t id) {
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    auto stored = db_->get(collection, key);
    if (collection == Collection::kCache) {
      noteBefore(key, stored ? std::optional<List>(*stored) : std::nullopt);
    }
    if (!stored || stored->id >= 0) continue;
    stored->id = id;
    if (auto key = db_->store(collection, *stored); !key) {
      logf("error storing merged: {}", key.error().message());
    }
  }
}

void LocalState::moveId(const std::string& key, int64_t from, int64_t to) {
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    auto stored = db_->get(collection, key);
    if (collection == Collection::kCache) {
      noteBefore(key, stored ? std::optional<List>(*stored) : std::nullopt);
    }
    if (!stored || stored->id != from) continue;
    stored->id = to;
    if (auto key = db_->store(collection, *stored); !key) {
      logf("error storing merged: {}", key.error().message());
    }
  }
}

void LocalState::storeMerged(Collection collection, const List& list) {
  if (auto key = db_->store(collection, list); !key) {
    logf("error storing merged: {}", key.error().message());
  }
}

void LocalState::storeSent(const std::string& key, const List& local, const List& merged,
                           int64_t id) {
  MutexLock lock(mutex_);
  ++revision_;
  auto current = db_->get(Collection::kCache, key);
  noteBefore(key, current ? std::optional<List>(*current) : std::nullopt);
  if (!current || *current == local) {
    storeMerged(Collection::kCache, merged);
    storeMerged(Collection::kOriginal, merged);
    windowBases_.insert_or_assign(key, local);  // the window still shows `local`
  } else {
    windowBases_.erase(key);
    // The user saved again while this change was on its way. Keep that save;
    // it was edited from `local`, which is now on the server, so `local` is
    // what its own change is measured against when it goes out.
    if (current->id < 0) {
      current->id = id;
      storeMerged(Collection::kCache, *current);
    }
    storeMerged(Collection::kOriginal, local);
  }
}

Status LocalState::replaceAll(const std::vector<List>& lists,
                              const std::vector<SkippedList>& skipped, uint64_t savesAtStart) {
  MutexLock lock(mutex_);
  // A save that landed meanwhile is in "cache" and queued against its
  // original; replacing either now would lose it. The next pass refreshes.
  if (saves_ != savesAtStart) return {};
  ++revision_;
  // Until the window shows the lists again, it edits what "cache" holds now.
  std::map<std::string, List> before;
  (void)db_->lists(Collection::kCache, [&](List l) REQUIRES(mutex_) {
    std::string key = listKey(l);
    if (!windowBases_.contains(key)) windowBases_.emplace(key, l);
    before.insert_or_assign(std::move(key), std::move(l));
  });
  if (!lists.empty()) {
    currentServer_ = std::any_of(lists.begin(), lists.end(),
                                 [](const List& l) { return l.details.has_value(); });
  }
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    std::vector<List> kept;
    if (!skipped.empty()) {
      // A list the server holds but the client couldn't take keeps the copy
      // stored here, whatever its fault.
      (void)db_->lists(collection, [&](List l) {
        bool isSkipped = std::any_of(skipped.begin(), skipped.end(), [&](const SkippedList& s) {
          if (!s.uuid.empty()) return l.details && l.details->uuid == s.uuid;
          if (s.id >= 0) return l.id == s.id;
          return !s.name.empty() && l.name == s.name;
        });
        if (isSkipped) kept.push_back(std::move(l));
      });
    }
    const std::vector<List>* replacement = &lists;
    std::vector<List> withKept;
    if (!kept.empty()) {
      withKept = lists;
      for (List& l : kept) withKept.push_back(std::move(l));
      replacement = &withKept;
    }
    if (Status st = db_->replace(collection, *replacement); !st) {
      return fail(errorf("sync Replace {}: {}", collection, st.error()));
    }
    if (collection != Collection::kCache) continue;
    // "cache" now holds `replacement`, the last of a key standing; each list
    // is measured against its copy from before the round.
    std::map<std::string, const List*> after;
    for (const List& l : *replacement) after.insert_or_assign(listKey(l), &l);
    for (const auto& [key, list] : after) {
      const List* was = nullptr;
      if (auto touched = roundBefore_.find(key); touched != roundBefore_.end()) {
        if (touched->second) was = &*touched->second;
      } else if (auto found = before.find(key); found != before.end()) {
        was = &found->second;
      }
      if (!was || *was != *list) roundChanged_.push_back(*list);
    }
    for (const auto& [key, list] : before) {
      if (!after.contains(key)) roundRemoved_.push_back(key);
    }
    for (const auto& [key, copy] : roundBefore_) {
      if (copy && !after.contains(key) && !before.contains(key)) roundRemoved_.push_back(key);
    }
    roundReplaced_ = true;
  }
  return {};
}

void LocalState::endRound(SyncReport& report) {
  std::set<std::string> owed;
  {
    MutexLock lock(owedMutex_);
    owed.swap(owed_);
  }
  MutexLock lock(mutex_);
  if (!roundReplaced_) {
    // Only the lists this round sent changed here.
    for (const auto& [key, copy] : roundBefore_) {
      auto now = db_->get(Collection::kCache, key);
      if (now && (!copy || *copy != *now)) roundChanged_.push_back(std::move(*now));
      if (!now && copy) roundRemoved_.push_back(key);
    }
  }
  // What an earlier report or poll could not show goes again, as it is now.
  for (const std::string& key : owed) {
    const bool reported =
        std::ranges::find(roundRemoved_, key) != roundRemoved_.end() ||
        std::ranges::any_of(roundChanged_, [&](const List& l) { return listKey(l) == key; });
    if (reported) continue;
    if (auto now = db_->get(Collection::kCache, key)) {
      roundChanged_.push_back(std::move(*now));
    } else {
      roundRemoved_.push_back(key);
    }
  }
  report.changed = std::move(roundChanged_);
  report.removedKeys = std::move(roundRemoved_);
  report.revision = revision_;
  roundBefore_.clear();
  roundChanged_.clear();
  roundRemoved_.clear();
  roundReplaced_ = false;
  lock.unlock();
  for (List& list : report.changed) sortItems(list);
}

void LocalState::storePolled(std::vector<List>& moved, uint64_t savesAtStart,
                             PollOutcome& outcome) {
  MutexLock lock(mutex_);
  if (saves_ != savesAtStart) {
    // The save is queued against the copies the poll would replace.
    outcome.needsSync = true;
    return;
  }
  for (List& list : moved) {
    const std::string key = listKey(list);
    auto current = db_->get(Collection::kCache, key);
    if (current && *current == list) continue;
    if (!current && list.details) {
      // A list new here, or one renamed on the server: a rename leaves its
      // old copy behind, which only a whole read replaces.
      bool renamed = false;
      (void)db_->lists(Collection::kCache, [&](const List& l) {
        renamed = renamed ||
                  (l.details && !l.details->uuid.empty() && l.details->uuid == list.details->uuid);
      });
      if (renamed) {
        outcome.needsSync = true;
        continue;
      }
    }
    if (current) windowBases_.try_emplace(key, std::move(*current));
    if (list.details) currentServer_ = true;
    storeMerged(Collection::kCache, list);
    storeMerged(Collection::kOriginal, list);
    ++revision_;
    outcome.changed.push_back(std::move(list));
  }
  outcome.revision = revision_;
}

}  // namespace cartly
