// MealieClient's list reads: every list, one list, and the items query that
// reads the items of many lists at once.

#include "net/mealie_client.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/log.h"
#include "net/page_walk.h"

namespace cartly {
namespace {

// The reason an UnreadableList error gives, without the context around it.
std::string unreadableReason(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (dynamic_cast<const UnreadableList*>(e->detail()) != nullptr) return e->message();
  }
  return err.message();
}

// A list left out of a read, in the log: the server's name for it shown
// without control characters.
void logSkipped(const SkippedList& s) {
  std::string name;
  for (char c : s.name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  std::string ident = s.uuid.empty() ? std::string("without a valid id") : s.uuid;
  if (name.empty()) {
    logf("skipping list {} from the server: {}", ident, s.reason);
  } else {
    logf("skipping list {} ({}) from the server: {}", ident, name, s.reason);
  }
}

}  // namespace

Result<std::vector<ListedItem>> MealieClient::readItems() {
  // Ordered on the creation time, a column every version orders on (a v3
  // takes only the columns its models mark for it), and put in list order
  // by position here: items of one position stay in the order they were made.
  const std::string url = base() + "/items?orderBy=created_at&orderDirection=asc";
  std::vector<ListedItem> items;
  CARTLY_RETURN_IF_ERROR(walkPages(
      pathOf(url),
      [&](int64_t page) {
        return exchange("GET", fmt::format("{}&page={}&perPage=-1", url, page), std::nullopt);
      },
      parseItemPage,
      [&](ItemPage& page) {
        for (auto& item : page.items) items.push_back(std::move(item));
      }));
  return items;
}

Result<std::vector<List>> MealieClient::lists() {
  std::vector<SkippedList> skipped;
  return readLists(skipped);
}

Result<std::vector<List>> MealieClient::readLists(std::vector<SkippedList>& skipped) {
  CARTLY_ASSIGN_OR_RETURN(Summaries read, fetchSummaries());
  const std::vector<ListSummary>& summaries = read.lists;
  std::vector<SkippedList> bad = std::move(read.skipped);
  std::set<std::string> badUuids;
  auto leaveOut = [&](const ListSummary& s, std::string reason) {
    bad.push_back(
        SkippedList{.id = s.id, .uuid = s.uuid, .name = s.name, .reason = std::move(reason)});
    badUuids.insert(s.uuid);
  };

  std::vector<const ListSummary*> stale;
  {
    MutexLock lock(mu_);
    for (const auto& s : summaries) {
      auto it = known_.find(s.id);
      bool current = paths_.stampsCoverItems() && it != known_.end() && it->second.uuid == s.uuid &&
                     !s.updatedAt.empty() && it->second.updatedAt == s.updatedAt;
      if (!current) stale.push_back(&s);
    }
  }

  // The lists read now, by UUID, with the stamp they belong to.
  std::map<std::string, std::pair<std::string, List>> fresh;
  if (stale.size() == 1) {
    const ListSummary& s = *stale[0];
    auto list = fetchList(s.uuid);
    if (!list) {
      if (detailOf<UnreadableList>(list.error()) != nullptr) {
        leaveOut(s, unreadableReason(list.error()));
      } else if (!answeredNotFound(list.error())) {
        return fail(list.error());
      } else {
        fresh[s.uuid] = {"", toList(s, {})};  // deleted since the summaries: empty until next pass
      }
    } else {
      fresh[s.uuid] = {list->summary.updatedAt, toList(s, list->items)};
    }
  } else if (!stale.empty()) {
    // One query for the items of every list beats one request per list.
    CARTLY_ASSIGN_OR_RETURN(auto all, readItems());
    std::stable_sort(all.begin(), all.end(), [](const ListedItem& a, const ListedItem& b) {
      return a.position < b.position;
    });
    std::map<std::string, const ListSummary*> summaryOf;
    for (const auto* s : stale) {
      fresh[s->uuid] = {s->updatedAt, toList(*s, {})};
      summaryOf[s->uuid] = s;
    }
    for (auto& listed : all) {
      auto it = fresh.find(listed.listId);
      if (it == fresh.end()) continue;
      List& list = it->second.second;
      if (!listed.fault.empty() && !badUuids.contains(listed.listId)) {
        leaveOut(*summaryOf[listed.listId],
                 fmt::format("item {}'s {}", list.items.size() + 1, listed.fault));
      }
      listed.item.details->recipes = recipesNamed(*summaryOf[listed.listId], listed.recipeIds);
      list.items.push_back(std::move(listed.item));
    }
  }

  for (const auto& s : bad) logSkipped(s);
  MutexLock lock(mu_);
  std::map<int64_t, Known> next;
  std::vector<List> lists;
  lists.reserve(summaries.size());
  for (const auto& s : summaries) {
    // Left out, and forgotten: the next read looks at it afresh.
    if (badUuids.contains(s.uuid)) continue;
    Known known;
    if (auto f = fresh.find(s.uuid); f != fresh.end()) {
      known.uuid = s.uuid;
      known.updatedAt = std::move(f->second.first);
      known.list = std::move(f->second.second);
    } else {
      known = std::move(known_[s.id]);
      known.list.name = s.name;
    }
    known.loaded = false;
    lists.push_back(known.list);
    next.emplace(s.id, std::move(known));
  }
  known_ = std::move(next);
  skipped.insert(skipped.end(), std::make_move_iterator(bad.begin()),
                 std::make_move_iterator(bad.end()));
  return lists;
}

Result<List> MealieClient::load(int64_t id) {
  auto uuid = uuidOf(id);
  if (!uuid) return fail(errorf("getting list content {}", uuid.error()));
  if (!*uuid) return List{};
  auto list = fetchList(**uuid);
  if (!list) {
    if (answeredNotFound(list.error())) {
      MutexLock lock(mu_);
      known_.erase(id);
      return List{};
    }
    return fail(errorf("getting list content {}", list.error()));
  }
  List out = toList(list->summary, list->items);
  out.id = id;
  MutexLock lock(mu_);
  known_[id] = Known{**uuid, list->summary.updatedAt, out, std::move(list->items), true};
  return out;
}

}  // namespace cartly
