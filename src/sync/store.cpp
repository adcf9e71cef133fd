// Kept in one file: the loop, the queue walk and the bookkeeping of IDs and
// gone lists share one set of locks whose order is easiest to check in one place.
#include "sync/store.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/thread_annotations.h"
#include "sync/merge.h"

namespace cartly {
namespace {

// What a failed server call means for the queued change it was sending.
enum class Outcome {
  kTransient,  // keep the change queued and try again later
  kRefused,    // 405 or 422: the server will never take it
  kGone,       // 404: the list no longer exists
};

std::string markerOf(const List& list) {
  return list.details ? list.details->marker : std::string();
}

Outcome outcomeOf(const Error& err) {
  auto status = httpStatusOf(err);
  if (!status) return Outcome::kTransient;
  switch (meaningOfStatus(*status)) {
    case StatusMeaning::kNotFound:
      return Outcome::kGone;
    case StatusMeaning::kNeverTaken:
      return Outcome::kRefused;
    default:
      return Outcome::kTransient;
  }
}

}  // namespace

struct Store::Impl {
  Impl(Store& owner, std::shared_ptr<Client> client, std::shared_ptr<Db> db,
       std::chrono::nanoseconds flushInterval)
      : owner(owner), db(std::move(db)), bufferTimer(flushInterval), client(std::move(client)) {}

  Status save(const List& list, List* saved) EXCLUDES(stateMutex);
  // Stores the oldest waiting save, if any; false when none waited.
  // Stores the oldest waiting save; none when nothing waits. Its report is
  // told by the caller once writeMutex is let go (tellSaved): the listener
  // may take locks of its own that are held while saves are asked.
  std::optional<SaveReport> writeOne() REQUIRES(writeMutex)
      EXCLUDES(pendingMutex, stateMutex, listenerMutex);
  void tellSaved(const std::vector<SaveReport>& reports) EXCLUDES(writeMutex, listenerMutex);
  // Stores every save waiting when called, and those asked meanwhile.
  void drain() EXCLUDES(writeMutex, pendingMutex, stateMutex, listenerMutex);
  void runWriter() EXCLUDES(writeMutex, pendingMutex);
  void refreshQueued() EXCLUDES(stateMutex);
  Status sync() EXCLUDES(syncMutex, stateMutex, listenerMutex);
  Result<PollOutcome> poll() EXCLUDES(syncMutex, stateMutex);
  Result<PollOutcome> pollSteps() REQUIRES(syncMutex) EXCLUDES(stateMutex);
  Status syncSteps(uint64_t savesAtStart) REQUIRES(syncMutex) EXCLUDES(stateMutex);
  Status saveUpstream(List local, List original, bool mayHaveLanded) REQUIRES(syncMutex)
      EXCLUDES(stateMutex);
  // Whether a complete read of the server's lists shows that list `id` (of
  // `local`'s identity) is not there: the only evidence a change is dropped
  // on. A read that fails is an error.
  Result<bool> goneFromServer(Client& server, const List& local, int64_t id);
  // The ID of a list named `name` that the server holds, if any: a creation
  // of a 0.5 list that may have landed before is not made again.
  Result<std::optional<int64_t>> createdBefore(Client& server, const std::string& name);
  // Creates list `name` on `server`, with `marker` when it has one: none
  // (after a log line) when the server refused it for good, an error when it
  // may take it later.
  Result<std::optional<List>> createUpstream(Client& server, const std::string& name,
                                             const std::string& marker);
  // Gives the stored copies of list `key` that carry ID `from` the ID `to`.
  void moveId(const std::string& key, int64_t from, int64_t to) REQUIRES(stateMutex);
  // Gives a list this store just created on the server its ID wherever the
  // database still holds it without one.
  void adoptId(const std::string& key, int64_t id) REQUIRES(stateMutex);
  void storeMerged(Collection collection, const List& list) REQUIRES(stateMutex);
  // A queued change of `local` found its list gone from the server.
  void noteGone(const List& local, const List& original) REQUIRES(syncMutex) EXCLUDES(stateMutex);
  std::shared_ptr<Client> currentClient() EXCLUDES(clientMutex);
  void run() EXCLUDES(loopMutex);
  void requestFlush() EXCLUDES(loopMutex);
  void bye() EXCLUDES(loopMutex, byeMutex);

  Store& owner;
  const std::shared_ptr<Db> db;
  const std::chrono::nanoseconds bufferTimer;

  // The lock order: byeMutex (held while the loop is joined, and the loop
  // takes the others), then syncMutex, then stateMutex or clientMutex (never
  // held together), then the database's own locks. listenerMutex and
  // loopMutex are taken alone. Clang checks the order declared here.

  // One synchronisation at a time: the loop's and syncNow's.
  Mutex syncMutex ACQUIRED_BEFORE(writeMutex, stateMutex, clientMutex);

  // The writer: saves asked by saveLater wait in `pending`, oldest first,
  // and are stored one at a time by whoever holds writeMutex (the writer
  // thread, or a synchronisation, save or bye that stores them first), so
  // they land in the order asked. `writing` is the save taken from
  // `pending` and not yet stored.
  // lists() reads the database with pendingMutex held, so that no waiting
  // save is stored in between.
  Mutex writeMutex ACQUIRED_BEFORE(pendingMutex, stateMutex);
  Mutex pendingMutex ACQUIRED_BEFORE(stateMutex);
  CondVar pendingChanged;
  std::deque<std::shared_ptr<const List>> pending GUARDED_BY(pendingMutex);
  std::shared_ptr<const List> writing GUARDED_BY(pendingMutex);
  bool writerStopping GUARDED_BY(pendingMutex) = false;
  bool writeBehind = false;  // set once before anyone else can see the store
  std::thread writer;        // started with the store when writeBehind, joined by bye
  SaveListener saveListener GUARDED_BY(listenerMutex);

  Mutex clientMutex;
  std::shared_ptr<Client> client GUARDED_BY(clientMutex);
  Mutex listenerMutex;
  Listener listener GUARDED_BY(listenerMutex);
  GoneListener goneListener GUARDED_BY(listenerMutex);

  // The changes of the running synchronisation whose list is gone, by key:
  // the first change's original and the last change's list.
  std::map<std::string, std::pair<List, List>> gone GUARDED_BY(syncMutex);

  // Held around every local step (a save, the local half of sending one
  // change, the final replacement), never across a server call.
  Mutex stateMutex;
  // Bumped by every save; a synchronisation that sees it move keeps the
  // local collections instead of replacing them with what it fetched.
  uint64_t saves GUARDED_BY(stateMutex) = 0;
  // Bumped by every change of the local copies: saves, and what
  // synchronisations and polls store.
  uint64_t revision GUARDED_BY(stateMutex) = 0;
  // Lists this store created on the server, by key, with the ID the server
  // gave them: a later save of the same new list must not create it again.
  std::map<std::string, int64_t> created GUARDED_BY(stateMutex);
  // The server-side copy that the window's copy of a list was derived from,
  // where the database's "original" has moved past it since the window last
  // read the lists: a synchronisation stored a merged list or replaced both
  // collections, and the window may still edit its older copy. A save of that
  // copy is measured against this list. Cleared whenever the lists are read.
  std::map<std::string, List> windowBases GUARDED_BY(stateMutex);

  // Whether the lists come from a current Mealie server (their lists carry
  // details): read from the database at the first need, then set by every
  // synchronisation that read lists.
  std::optional<bool> currentServer GUARDED_BY(stateMutex);
  bool fromCurrentServer() REQUIRES(stateMutex);
  // Gives a list of a current server, and each item in it that has none, the
  // identity (list marker, item id) that lets a creation sent twice find
  // what the first one made.
  void giveIdentity(List& list) REQUIRES(stateMutex);

  // The loop and its flush requests.
  Mutex loopMutex;
  CondVar loopWake;
  bool requested GUARDED_BY(loopMutex) = false;  // a flush request waits for the loop
  bool stopping GUARDED_BY(loopMutex) = false;
  Mutex byeMutex;          // serialises joining the loop
  std::thread loop;        // set before anyone else can see the store, then joined under byeMutex
  std::thread::id loopId;  // set once before anyone else can see the store
};

std::shared_ptr<Client> Store::Impl::currentClient() {
  MutexLock lock(clientMutex);
  return client;
}

bool Store::Impl::fromCurrentServer() {
  if (!currentServer) {
    bool any = false;
    (void)db->lists(Collection::kCache, [&](List l) { any = any || l.details.has_value(); });
    currentServer = any;
  }
  return *currentServer;
}

void Store::Impl::giveIdentity(List& list) {
  if (!list.details) {
    if (list.id >= 0 || !fromCurrentServer()) return;
    // A new list saved again from a copy that predates its first save keeps
    // the marker that save gave it: another marker would be another list.
    std::string marker;
    (void)db->lists(Collection::kCache, [&](const List& l) {
      if (marker.empty() && l.name == list.name && l.id < 0 && l.details &&
          l.details->uuid.empty()) {
        marker = l.details->marker;
      }
    });
    list.details = ListDetails{.marker = marker.empty() ? newUuid() : std::move(marker)};
  }
  // An item saved before without details (the window shows its list as it
  // last read it) keeps the identity that save gave it, found by its text in
  // the stored copy: a creation must not change its id from save to save.
  std::unordered_multimap<std::string, ItemDetails> given;
  if (auto stored = db->get(Collection::kCache, listKey(list)); stored) {
    for (Item& item : stored->items) {
      if (item.details) given.emplace(item.text, std::move(*item.details));
    }
  }
  std::unordered_set<std::string> taken;
  for (const Item& item : list.items) {
    if (item.details) taken.insert(item.details->id);
  }
  // New items go after the list's last one, as Mealie places them.
  double last = -1;
  for (const Item& item : list.items) {
    if (item.details) last = std::max(last, item.details->position);
  }
  for (Item& item : list.items) {
    if (item.details) continue;
    auto [first, end] = given.equal_range(item.text);
    for (auto it = first; it != end && !item.details; ++it) {
      if (taken.insert(it->second.id).second) item.details = it->second;
    }
    if (!item.details) item.details = ItemDetails{.id = newUuid(), .position = ++last};
  }
}

Status Store::Impl::save(const List& list, List* saved) {
  MutexLock lock(stateMutex);
  List edited = list;
  const bool savedAsNew = list.id < 0;  // `saved` may be `list`
  giveIdentity(edited);
  if (saved) *saved = edited;
  const std::string key = listKey(edited);
  if (edited.id < 0) {
    if (auto known = created.find(key); known != created.end()) {
      // A copy of a list this store has created already, from before it got
      // its ID. An empty one is the same list added again: nothing changes.
      if (edited.items.empty()) return {};
      edited.id = known->second;
    }
  }
  List original;
  if (auto base = windowBases.find(key); base != windowBases.end() && edited.id >= 0) {
    original = std::move(base->second);
    windowBases.erase(base);
  } else if (savedAsNew && edited.id >= 0) {
    auto stored = db->get(Collection::kOriginal, key);
    original =
        stored ? *stored : List{.name = edited.name, .id = edited.id, .details = edited.details};
  } else if (edited.id < 0) {
    // The server creates the list empty, so every item the user put in
    // before the first flush must count as added.
    original = List{.name = edited.name, .id = -1, .details = edited.details};
  } else {
    auto stored = db->get(Collection::kOriginal, key);
    if (!stored) return fail(errorf("error queueing list: {}", stored.error()));
    original = std::move(*stored);
  }
  auto originalKey = db->store(Collection::kOriginal, original);
  if (!originalKey) return fail(errorf("error queueing list: {}", originalKey.error()));
  ++saves;
  ++revision;
  auto cacheKey = db->store(Collection::kCache, edited);
  if (!cacheKey) return fail(errorf("error queueing list: {}", cacheKey.error()));
  return db->queue(*cacheKey, *originalKey);
}

std::optional<SaveReport> Store::Impl::writeOne() {
  std::shared_ptr<const List> next;
  {
    MutexLock lock(pendingMutex);
    if (pending.empty()) return std::nullopt;
    next = writing = std::move(pending.front());
    pending.pop_front();
  }
  const List& list = *next;
  SaveReport report{.status = save(list, nullptr), .listName = list.name};
  if (!report.status) logf("saving {}: {}", list.name, report.status.error().message());
  refreshQueued();
  {
    MutexLock lock(pendingMutex);
    writing.reset();
  }
  pendingChanged.notifyAll();
  return report;
}

void Store::Impl::tellSaved(const std::vector<SaveReport>& reports) {
  if (reports.empty()) return;
  SaveListener tell;
  {
    MutexLock lock(listenerMutex);
    tell = saveListener;
  }
  if (!tell) return;
  for (const SaveReport& report : reports) tell(report);
}

void Store::Impl::drain() {
  std::vector<SaveReport> reports;
  {
    MutexLock lock(writeMutex);
    while (auto report = writeOne()) reports.push_back(std::move(*report));
  }
  tellSaved(reports);
}

void Store::Impl::runWriter() {
  for (;;) {
    {
      MutexLock lock(pendingMutex);
      pendingChanged.wait(pendingMutex, [&]() REQUIRES(pendingMutex) {
        return writerStopping || !pending.empty();
      });
      if (pending.empty()) return;  // stopping, with nothing left
    }
    std::vector<SaveReport> reports;
    {
      MutexLock write(writeMutex);
      if (auto report = writeOne()) reports.push_back(std::move(*report));
    }
    tellSaved(reports);
  }
}

void Store::Impl::refreshQueued() {
  if (auto length = db->queueLength()) owner.queued_.store(*length);
}

Status Store::Impl::sync() {
  // Every save asked before this synchronisation goes out with it.
  drain();
  if (!owner.isOnline()) return {};
  Status result;
  std::vector<std::pair<List, std::vector<Item>>> goneReports;
  {
    MutexLock one(syncMutex);
    uint64_t savesAtStart;
    {
      MutexLock lock(stateMutex);
      savesAtStart = saves;
    }
    result = syncSteps(savesAtStart);
    for (auto& [name, change] : gone) {
      auto& [original, local] = change;
      std::vector<Item> unsent;
      for (const Item& item : local.items) {
        if (std::find(original.items.begin(), original.items.end(), item) == original.items.end()) {
          unsent.push_back(item);
        }
      }
      if (!unsent.empty()) goneReports.emplace_back(std::move(local), std::move(unsent));
    }
    gone.clear();
  }
  refreshQueued();
  GoneListener tellGone;
  {
    MutexLock lock(listenerMutex);
    tellGone = goneListener;
  }
  if (tellGone) {
    for (const auto& [lastCopy, unsent] : goneReports) tellGone(lastCopy, unsent);
  }
  Listener tell;
  {
    MutexLock lock(listenerMutex);
    tell = listener;
  }
  if (tell) tell(result);
  return result;
}

Status Store::Impl::syncSteps(uint64_t savesAtStart) {
  Status popped = db->popAll(
      Db::Sender([this](List local, List original, bool mayHaveLanded) REQUIRES(syncMutex) {
        return saveUpstream(std::move(local), std::move(original), mayHaveLanded);
      }));
  if (!popped) return fail(errorf("sync saveUpstream: {}", popped.error()));

  std::vector<SkippedList> skipped;
  auto lists = currentClient()->readLists(skipped);
  if (!lists) return fail(errorf("sync Lists: {}", lists.error()));

  MutexLock lock(stateMutex);
  // A save that landed meanwhile is in "cache" and queued against its
  // original; replacing either now would lose it. The next pass refreshes.
  if (saves != savesAtStart) return {};
  ++revision;
  // Until the window reads the lists again, it edits what "cache" holds now.
  (void)db->lists(Collection::kCache, [this](List l) REQUIRES(stateMutex) {
    std::string key = listKey(l);
    windowBases.try_emplace(std::move(key), std::move(l));
  });
  if (!lists->empty()) {
    currentServer = std::any_of(lists->begin(), lists->end(),
                                [](const List& l) { return l.details.has_value(); });
  }
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    std::vector<List> kept;
    if (!skipped.empty()) {
      // A list the server holds but the client couldn't take keeps the copy
      // stored here, whatever its fault.
      (void)db->lists(collection, [&](List l) {
        bool isSkipped = std::any_of(skipped.begin(), skipped.end(), [&](const SkippedList& s) {
          if (!s.uuid.empty()) return l.details && l.details->uuid == s.uuid;
          if (s.id >= 0) return l.id == s.id;
          return !s.name.empty() && l.name == s.name;
        });
        if (isSkipped) kept.push_back(std::move(l));
      });
    }
    const std::vector<List>* replacement = &*lists;
    std::vector<List> withKept;
    if (!kept.empty()) {
      withKept = *lists;
      for (List& l : kept) withKept.push_back(std::move(l));
      replacement = &withKept;
    }
    if (Status st = db->replace(collection, *replacement); !st) {
      return fail(errorf("sync Replace {}: {}", collection, st.error()));
    }
  }
  return {};
}

Result<PollOutcome> Store::Impl::poll() {
  if (!owner.isOnline()) return PollOutcome{};
  if (!syncMutex.try_lock()) return PollOutcome{.busy = true};
  auto outcome = pollSteps();
  syncMutex.unlock();
  return outcome;
}

Result<PollOutcome> Store::Impl::pollSteps() {
  uint64_t savesAtStart;
  {
    MutexLock lock(stateMutex);
    savesAtStart = saves;
  }
  auto moved = currentClient()->changedLists();
  if (!moved) return fail(errorf("looking for changed lists: {}", moved.error()));
  PollOutcome outcome;
  if (!*moved) {
    outcome.supported = false;
    return outcome;
  }
  {
    // A save still on its way to the disk counts as unsent: it is measured
    // against the copies the poll would replace.
    MutexLock lock(pendingMutex);
    outcome.unsent = !pending.empty() || writing;
  }
  auto queued = db->queueLength();
  if (!queued) return fail(errorf("looking for changed lists: {}", queued.error()));
  outcome.unsent = outcome.unsent || *queued > 0;
  if (outcome.unsent || (*moved)->empty()) return outcome;

  MutexLock lock(stateMutex);
  if (saves != savesAtStart) {
    // The save is queued against the copies the poll would replace.
    outcome.needsSync = true;
    return outcome;
  }
  for (List& list : **moved) {
    const std::string key = listKey(list);
    auto current = db->get(Collection::kCache, key);
    if (current && *current == list) continue;
    if (!current && list.details) {
      // A list new here, or one renamed on the server: a rename leaves its
      // old copy behind, which only a whole read replaces.
      bool renamed = false;
      (void)db->lists(Collection::kCache, [&](const List& l) {
        renamed = renamed ||
                  (l.details && !l.details->uuid.empty() && l.details->uuid == list.details->uuid);
      });
      if (renamed) {
        outcome.needsSync = true;
        continue;
      }
    }
    if (current) windowBases.try_emplace(key, std::move(*current));
    if (list.details) currentServer = true;
    storeMerged(Collection::kCache, list);
    storeMerged(Collection::kOriginal, list);
    ++revision;
    outcome.changed.push_back(std::move(list));
  }
  outcome.revision = revision;
  lock.unlock();
  for (List& list : outcome.changed) sortItems(list);
  return outcome;
}

Result<bool> Store::Impl::goneFromServer(Client& server, const List& local, int64_t id) {
  auto lists = server.lists();
  if (!lists) return fail(errorf("reading the server's lists: {}", lists.error()));
  const std::string uuid = local.details ? local.details->uuid : std::string();
  return std::none_of(lists->begin(), lists->end(), [&](const List& l) {
    return l.id == id || (!uuid.empty() && l.details && l.details->uuid == uuid);
  });
}

Result<std::optional<int64_t>> Store::Impl::createdBefore(Client& server, const std::string& name) {
  auto lists = server.lists();
  if (!lists) return fail(errorf("reading the server's lists: {}", lists.error()));
  std::optional<int64_t> found;
  for (const List& l : *lists) {
    // The newest of that name is the one a lost answer made.
    if (l.name == name && (!found || l.id > *found)) found = l.id;
  }
  return found;
}

void Store::Impl::adoptId(const std::string& key, int64_t id) {
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    auto stored = db->get(collection, key);
    if (!stored || stored->id >= 0) continue;
    stored->id = id;
    if (auto key = db->store(collection, *stored); !key) {
      logf("error storing merged: {}", key.error().message());
    }
  }
}

void Store::Impl::moveId(const std::string& key, int64_t from, int64_t to) {
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    auto stored = db->get(collection, key);
    if (!stored || stored->id != from) continue;
    stored->id = to;
    if (auto key = db->store(collection, *stored); !key) {
      logf("error storing merged: {}", key.error().message());
    }
  }
}

void Store::Impl::storeMerged(Collection collection, const List& list) {
  if (auto key = db->store(collection, list); !key) {
    logf("error storing merged: {}", key.error().message());
  }
}

void Store::Impl::noteGone(const List& local, const List& original) {
  {
    // A save of this list must create it anew, not reach the gone ID.
    MutexLock lock(stateMutex);
    if (auto known = created.find(listKey(local));
        known != created.end() && known->second == local.id) {
      created.erase(known);
    }
  }
  auto [entry, first] = gone.try_emplace(listKey(local), original, local);
  if (!first) entry->second.second = local;
}

Result<std::optional<List>> Store::Impl::createUpstream(Client& server, const std::string& name,
                                                        const std::string& marker) {
  auto added = marker.empty() ? server.addList(name) : server.addMarkedList(name, marker);
  if (added) return std::optional<List>(std::move(*added));
  // A 404 to a creation names no list that could be gone: the server's path
  // is wrong or not there yet, and the change waits for one that answers.
  if (outcomeOf(added.error()) != Outcome::kRefused) return fail(added.error());
  logf("dropping queued change of {}: the server refused to create it: {}", name,
       added.error().message());
  return std::optional<List>();
}

Status Store::Impl::saveUpstream(List local, List original, bool mayHaveLanded) {
  std::shared_ptr<Client> server = currentClient();
  if (local.name.empty()) {
    // No server takes a list without a name: its copy here is damaged, and
    // retrying would hold up every change queued behind it. Set aside, it
    // stays readable and the rest go out.
    return fail(setAsideError("its list's copy here has no name"));
  }
  const std::string key = listKey(local);
  if (local.id < 0) {
    {
      MutexLock lock(stateMutex);
      if (auto known = created.find(key); known != created.end()) local.id = known->second;
    }
    if (local.id < 0 && mayHaveLanded && markerOf(local).empty()) {
      // The creation may have reached the server before its answer was lost.
      CARTLY_ASSIGN_OR_RETURN(auto before, createdBefore(*server, local.name));
      if (before) {
        MutexLock lock(stateMutex);
        created[key] = *before;
        adoptId(key, *before);
        local.id = *before;
      }
    }
    if (local.id < 0) {
      CARTLY_ASSIGN_OR_RETURN(auto added, createUpstream(*server, local.name, markerOf(local)));
      if (!added) return {};
      MutexLock lock(stateMutex);
      created[key] = added->id;
      adoptId(key, added->id);
      local.id = added->id;
    }
  }
  int64_t id = local.id;

  auto upstream = server->load(id);
  if (!upstream && detailOf<UnreadableList>(upstream.error()) != nullptr) {
    // Kept, with its lists, until the server's copy can be read; the
    // changes of every other list go on.
    return fail(setAsideError(upstream.error().message()));
  }
  if (!upstream && outcomeOf(upstream.error()) == Outcome::kRefused) {
    logf("dropping queued change of {}: {}", local.name, upstream.error().message());
    return {};
  }
  if (!upstream && outcomeOf(upstream.error()) == Outcome::kTransient) {
    return fail(errorf("upstream refresh: {}", upstream.error()));
  }
  if (!upstream || upstream->name.empty()) {
    // A 404 or an empty answer may come of a wrong path or a server in a bad
    // state; only the server's whole set of lists can say the list is gone.
    CARTLY_ASSIGN_OR_RETURN(bool gone, goneFromServer(*server, local, id));
    if (!gone) {
      return fail(errorf("upstream refresh: the server holds list {} but didn't give it: {}", id,
                         upstream ? Error("an empty answer") : upstream.error()));
    }
    logf("dropping queued change of {}: list {} no longer exists on the server", local.name, id);
    noteGone(local, original);
    return {};
  }
  // On a current server a list keeps its UUID through a rename there: the
  // change goes to the renamed list.
  const bool renamed = local.details && upstream->details && !local.details->uuid.empty() &&
                       local.details->uuid == upstream->details->uuid;
  if (upstream->name != local.name && !renamed) {
    // The ID now belongs to another list (the server's lists were replaced,
    // and it handed the ID out again): this change must not land there. The
    // list is created afresh and the change goes to it whole.
    logf("list {} on the server is now {}, not {}: creating {} again", id, upstream->name,
         local.name, local.name);
    CARTLY_ASSIGN_OR_RETURN(auto added, createUpstream(*server, local.name, markerOf(local)));
    if (!added) return {};
    MutexLock lock(stateMutex);
    created[key] = added->id;
    moveId(key, id, added->id);
    id = local.id = added->id;
    original = List{.name = local.name, .group = local.group, .id = id};
    upstream = std::move(*added);
  }

  List merged = merge(local, original, *upstream, mayHaveLanded);
  merged.id = id;  // whatever the answer said, this change belongs to list `id`
  if (Status sent = server->save(merged); !sent) {
    if (outcomeOf(sent.error()) == Outcome::kTransient) {
      return fail(errorf("error flushing queue: {}", sent.error()));
    }
    if (outcomeOf(sent.error()) == Outcome::kGone) {
      CARTLY_ASSIGN_OR_RETURN(bool gone, goneFromServer(*server, local, id));
      if (!gone) return fail(errorf("error flushing queue: {}", sent.error()));
      logf("dropping queued change of {}: list {} no longer exists on the server", local.name, id);
      noteGone(local, original);
      return {};
    }
    logf("error flushing queue: {}", sent.error().message());
  }

  MutexLock lock(stateMutex);
  ++revision;
  auto current = db->get(Collection::kCache, key);
  if (!current || *current == local) {
    storeMerged(Collection::kCache, merged);
    storeMerged(Collection::kOriginal, merged);
    windowBases.insert_or_assign(key, local);  // the window still shows `local`
  } else {
    windowBases.erase(key);
    // The user saved again while this change was on its way. Keep that save;
    // it was edited from `local`, which is now on the server, so `local` is
    // what its own change is measured against when it goes out.
    if (current->id < 0) {
      current->id = id;
      storeMerged(Collection::kCache, *current);
    }
    storeMerged(Collection::kOriginal, local);
  }
  return {};
}

void Store::Impl::run() {
  MutexLock lock(loopMutex);
  while (true) {
    const auto deadline = std::chrono::steady_clock::now() + bufferTimer;
    const bool asked = loopWake.waitUntil(
        loopMutex, deadline, [&]() REQUIRES(loopMutex) { return stopping || requested; });
    if (stopping) break;
    if (asked) requested = false;  // this pass answers every request made so far
    lock.unlock();
    (void)sync();  // the listener has had the result
    lock.lock();
  }
}

void Store::Impl::requestFlush() {
  {
    MutexLock lock(loopMutex);
    if (stopping) return;
    requested = true;
  }
  loopWake.notifyAll();
}

void Store::Impl::bye() {
  {
    MutexLock lock(loopMutex);
    stopping = true;
  }
  loopWake.notifyAll();
  {
    MutexLock lock(pendingMutex);
    writerStopping = true;
  }
  pendingChanged.notifyAll();
  MutexLock join(byeMutex);
  // The writer stores what waits before it ends; a save asked after this
  // is stored by the caller's own drain below.
  if (writer.joinable() && std::this_thread::get_id() != writer.get_id()) writer.join();
  drain();
  if (!loop.joinable()) return;
  if (std::this_thread::get_id() == loopId) {
    loop.detach();  // called from the listener: the loop ends after this pass
  } else {
    loop.join();
  }
}

Store::Store(std::shared_ptr<Client> client, std::shared_ptr<Db> db, StoreOptions options)
    : impl_(
          std::make_unique<Impl>(*this, std::move(client), std::move(db), options.flushInterval)) {
  // The loop starts by taking loopMutex, so it sees loopId set.
  impl_->refreshQueued();
  impl_->writeBehind = options.writeBehind;
  if (options.writeBehind) impl_->writer = std::thread([impl = impl_.get()] { impl->runWriter(); });
  MutexLock lock(impl_->loopMutex);
  impl_->loop = std::thread([impl = impl_.get()] { impl->run(); });
  impl_->loopId = impl_->loop.get_id();
}

Store::~Store() {
  bye();
}

Status Store::save(const List& list, List* saved) {
  std::vector<SaveReport> reports;
  Status st;
  {
    MutexLock lock(impl_->writeMutex);
    while (auto report = impl_->writeOne()) reports.push_back(std::move(*report));
    st = impl_->save(list, saved);
    impl_->refreshQueued();
  }
  impl_->tellSaved(reports);
  return st;
}

Status Store::saveLater(const List& list) {
  if (!impl_->writeBehind) return save(list);
  {
    MutexLock lock(impl_->pendingMutex);
    // After bye, the caller stores its own save.
    if (impl_->writerStopping) {
      lock.unlock();
      return save(list);
    }
    if (!impl_->pending.empty() && listKey(*impl_->pending.back()) == listKey(list)) {
      impl_->pending.back() = std::make_shared<const List>(list);
    } else {
      impl_->pending.push_back(std::make_shared<const List>(list));
    }
  }
  impl_->pendingChanged.notifyAll();
  return {};
}

size_t Store::savesPending() {
  MutexLock lock(impl_->pendingMutex);
  return impl_->pending.size() + (impl_->writing ? 1 : 0);
}

void Store::recountQueue() {
  impl_->refreshQueued();
}

void Store::waitForSaves() {
  impl_->drain();
}

Status Store::syncNow() {
  return impl_->sync();
}

Result<PollOutcome> Store::poll() {
  return impl_->poll();
}

bool Store::showing(const PollOutcome& outcome) {
  // A save asked since the poll, stored or not, was made from what the
  // window showed before it.
  MutexLock hold(impl_->pendingMutex);
  if (!impl_->pending.empty() || impl_->writing) return false;
  MutexLock lock(impl_->stateMutex);
  if (impl_->revision != outcome.revision) return false;
  for (const List& list : outcome.changed) impl_->windowBases.erase(listKey(list));
  return true;
}

void Store::requestSync() {
  impl_->requestFlush();
}

std::map<std::string, List> Store::lists() {
  std::vector<List> lists;
  std::vector<std::shared_ptr<const List>> waiting;
  {
    MutexLock hold(impl_->pendingMutex);
    if (impl_->writing) waiting.push_back(impl_->writing);
    waiting.insert(waiting.end(), impl_->pending.begin(), impl_->pending.end());
    MutexLock lock(impl_->stateMutex);
    impl_->windowBases.clear();
    // A failure part-way keeps the lists read before it.
    (void)impl_->db->lists(Collection::kCache, [&](List l) { lists.push_back(std::move(l)); });
  }
  for (const auto& l : waiting) lists.push_back(*l);
  std::map<std::string, List> byKey;
  for (auto& l : lists) {
    sortItems(l);
    std::string key = listKey(l);
    byKey.insert_or_assign(std::move(key), std::move(l));
  }
  return byKey;
}

void Store::setListener(Listener listener) {
  MutexLock lock(impl_->listenerMutex);
  impl_->listener = std::move(listener);
}

void Store::setSaveListener(SaveListener listener) {
  MutexLock lock(impl_->listenerMutex);
  impl_->saveListener = std::move(listener);
}

void Store::setGoneListener(GoneListener listener) {
  MutexLock lock(impl_->listenerMutex);
  impl_->goneListener = std::move(listener);
}

void Store::setClient(std::shared_ptr<Client> client) {
  MutexLock lock(impl_->clientMutex);
  impl_->client = std::move(client);
}

void Store::bye() {
  impl_->bye();
}

std::shared_ptr<Store> newStore(std::shared_ptr<Client> client, std::shared_ptr<Db> db,
                                StoreOptions options) {
  return std::shared_ptr<Store>(new Store(std::move(client), std::move(db), options));
}

}  // namespace cartly
