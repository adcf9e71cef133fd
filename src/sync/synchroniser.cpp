#include "sync/synchroniser.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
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

Synchroniser::Synchroniser(LocalState& local, Saver& saver, std::shared_ptr<Client> client,
                           const std::atomic<bool>& online)
    : local_(local), saver_(saver), online_(online), client_(std::move(client)) {}

std::shared_ptr<Client> Synchroniser::client() {
  MutexLock lock(clientMutex_);
  return client_;
}

void Synchroniser::setClient(std::shared_ptr<Client> client) {
  MutexLock lock(clientMutex_);
  client_ = std::move(client);
}

void Synchroniser::setListener(Listener listener) {
  MutexLock lock(listenerMutex_);
  listener_ = std::move(listener);
}

void Synchroniser::setGoneListener(GoneListener listener) {
  MutexLock lock(listenerMutex_);
  goneListener_ = std::move(listener);
}

void Synchroniser::setReportListener(ReportListener listener) {
  MutexLock lock(listenerMutex_);
  reportListener_ = std::move(listener);
}

Status Synchroniser::run() {
  // Every save asked before this round goes out with it.
  saver_.drain();
  if (!online_.load()) return {};
  Status result;
  SyncReport report;
  std::vector<std::pair<List, std::vector<Item>>> goneReports;
  {
    MutexLock one(roundMutex_);
    local_.beginRound();
    result = steps(local_.saves(), report);
    local_.endRound(report);
    for (auto& [name, change] : gone_) {
      auto& [original, local] = change;
      std::vector<Item> unsent;
      for (const Item& item : local.items) {
        if (std::find(original.items.begin(), original.items.end(), item) == original.items.end()) {
          unsent.push_back(item);
        }
      }
      if (!unsent.empty()) goneReports.emplace_back(std::move(local), std::move(unsent));
    }
    gone_.clear();
  }
  local_.refreshQueued();
  report.status = result;
  // Each listener is read just before it is told: one may set another.
  GoneListener tellGone;
  {
    MutexLock lock(listenerMutex_);
    tellGone = goneListener_;
  }
  if (tellGone) {
    for (const auto& [lastCopy, unsent] : goneReports) tellGone(lastCopy, unsent);
  }
  Listener tell;
  {
    MutexLock lock(listenerMutex_);
    tell = listener_;
  }
  if (tell) tell(result);
  ReportListener tellReport;
  {
    MutexLock lock(listenerMutex_);
    tellReport = reportListener_;
  }
  if (tellReport) tellReport(report);
  return result;
}

Status Synchroniser::steps(uint64_t savesAtStart, SyncReport& report) {
  Status popped = local_.db().popAll(
      Db::Sender([this](List local, List original, bool mayHaveLanded) REQUIRES(roundMutex_) {
        return saveUpstream(std::move(local), std::move(original), mayHaveLanded);
      }));
  if (!popped) return fail(errorf("sync saveUpstream: {}", popped.error()));

  std::vector<SkippedList> skipped;
  auto lists = client()->readLists(skipped);
  if (!lists) return fail(errorf("sync Lists: {}", lists.error()));
  report.listsRead = true;
  return local_.replaceAll(*lists, skipped, savesAtStart);
}

void Synchroniser::noteGone(const List& local, const List& original) {
  // A save of this list must create it anew, not reach the gone ID.
  local_.forgetCreated(listKey(local), local.id);
  auto [entry, first] = gone_.try_emplace(listKey(local), original, local);
  if (!first) entry->second.second = local;
}

Result<bool> Synchroniser::goneFromServer(Client& server, const List& local, int64_t id) {
  auto lists = server.lists();
  if (!lists) return fail(errorf("reading the server's lists: {}", lists.error()));
  const std::string uuid = local.details ? local.details->uuid : std::string();
  return std::none_of(lists->begin(), lists->end(), [&](const List& l) {
    return l.id == id || (!uuid.empty() && l.details && l.details->uuid == uuid);
  });
}

Result<std::optional<int64_t>> Synchroniser::createdBefore(Client& server,
                                                           const std::string& name) {
  auto lists = server.lists();
  if (!lists) return fail(errorf("reading the server's lists: {}", lists.error()));
  std::optional<int64_t> found;
  for (const List& l : *lists) {
    // The newest of that name is the one a lost answer made.
    if (l.name == name && (!found || l.id > *found)) found = l.id;
  }
  return found;
}

Result<std::optional<List>> Synchroniser::createUpstream(Client& server, const std::string& name,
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

Status Synchroniser::saveUpstream(List local, List original, bool mayHaveLanded) {
  std::shared_ptr<Client> server = client();
  if (local.name.empty()) {
    // No server takes a list without a name: its copy here is damaged, and
    // retrying would hold up every change queued behind it. Set aside, it
    // stays readable and the rest go out.
    return fail(setAsideError("its list's copy here has no name"));
  }
  const std::string key = listKey(local);
  if (local.id < 0) {
    if (auto known = local_.createdId(key)) local.id = *known;
    if (local.id < 0 && mayHaveLanded && markerOf(local).empty()) {
      // The creation may have reached the server before its answer was lost.
      CARTLY_ASSIGN_OR_RETURN(auto before, createdBefore(*server, local.name));
      if (before) {
        local_.noteCreated(key, *before);
        local.id = *before;
      }
    }
    if (local.id < 0) {
      CARTLY_ASSIGN_OR_RETURN(auto added, createUpstream(*server, local.name, markerOf(local)));
      if (!added) return {};
      local_.noteCreated(key, added->id);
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
    local_.noteRecreated(key, id, added->id);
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

  local_.storeSent(key, local, merged, id);
  return {};
}

}  // namespace cartly
