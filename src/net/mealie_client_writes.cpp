// MealieClient's list writes: a list's items saved as item operations, and
// lists made (with the marker that finds them again).

#include "net/mealie_client.h"

#include <optional>
#include <set>

#include <fmt/format.h>

#include "net/update_plan.h"

namespace cartly {

using nlohmann::json;

namespace {

// The "id" of each object of the array `key` in item-write answer `body`;
// none when the answer has no such array.
std::optional<std::set<std::string>> idsIn(const std::string& body, const char* key) {
  json answer = json::parse(body, nullptr, false);
  if (!answer.is_object()) return std::nullopt;
  auto items = answer.find(key);
  if (items == answer.end() || !items->is_array()) return std::nullopt;
  std::set<std::string> ids;
  for (const auto& item : *items) {
    if (item.is_object() && item.contains("id") && item["id"].is_string()) {
      ids.insert(item["id"].get<std::string>());
    }
  }
  return ids;
}

}  // namespace

Status MealieClient::save(const List& list) {
  auto uuid = uuidOf(list.id);
  if (!uuid) return fail(errorf("submitting to server: {}", uuid.error()));
  if (!*uuid) {
    return fail(httpStatusError(
        fmt::format("submitting to server: list {} is no longer on the server", list.name), 404));
  }
  // The items the plan is made against: those Load just read, or fresh ones.
  std::optional<std::vector<json>> current;
  {
    MutexLock lock(mu_);
    if (auto it = known_.find(list.id); it != known_.end() && it->second.loaded) {
      current = it->second.items;
      it->second.loaded = false;
    }
  }
  if (!current) {
    auto fetched = fetchList(**uuid);
    if (!fetched) return fail(errorf("submitting to server: {}", fetched.error()));
    current = std::move(fetched->items);
  }

  std::vector<Item> target = list.items;
  {
    // Items the server merged into another when they were created: the
    // other item stands for them.
    MutexLock lock(mu_);
    if (!absorbed_.empty()) {
      std::set<std::string> present;
      for (const auto& item : *current) {
        if (auto id = item.find("id"); id != item.end() && id->is_string()) {
          present.insert(id->get<std::string>());
        }
      }
      std::erase_if(target, [&](const Item& item) REQUIRES(mu_) {
        return item.details && absorbed_.contains(item.details->id) &&
               !present.contains(item.details->id);
      });
    }
  }
  ItemPlan plan = planItems(**uuid, *current, target);
  if (plan.empty()) return {};
  {
    // Whatever happens below, the server's items move: read them again.
    MutexLock lock(mu_);
    if (auto it = known_.find(list.id); it != known_.end()) it->second.updatedAt.clear();
  }
  const std::string items = base() + "/items";
  if (!plan.updates.empty()) {
    auto r = exchange("PUT", items, json(plan.updates).dump());
    if (!r) return fail(errorf("submitting to server: {}", r.error()));
    // {"updatedItems": [...], "deletedItems": [...]}: an item updated (an
    // untick) that Mealie folded into another open one is deleted, and the
    // other stands for it.
    if (auto deleted = idsIn(r->body, "deletedItems")) {
      MutexLock lock(mu_);
      absorbed_.merge(*deleted);
    }
  }
  if (!plan.creates.empty()) {
    auto r = exchange("POST", items + "/create-bulk", json(plan.creates).dump());
    if (!r) return fail(errorf("submitting to server: {}", r.error()));
    // {"createdItems": [...], "updatedItems": [...], ...}: an item sent with
    // an id that is not among those created went into an equal item (v3:
    // also one of the same food in a unit it converts to, whose unit and
    // amount may change).
    if (auto created = idsIn(r->body, "createdItems")) {
      MutexLock lock(mu_);
      for (const auto& sent : plan.creates) {
        if (!sent.contains("id")) continue;
        std::string id = sent["id"].get<std::string>();
        if (!created->contains(id)) absorbed_.insert(std::move(id));
      }
    }
  }
  if (!plan.deletes.empty()) {
    std::string query;
    for (const auto& id : plan.deletes) query += (query.empty() ? "?ids=" : "&ids=") + id;
    auto r = exchange("DELETE", items + query, std::nullopt);
    if (!r) return fail(errorf("submitting to server: {}", r.error()));
  }
  return {};
}

Result<List> MealieClient::addList(const std::string& name) {
  if (name.empty()) return fail(Error("list names must be non-empty"));
  // A list made on a path the server doesn't serve would be refused with a
  // 404; learn the path first.
  if (Status settled = settlePaths(); !settled) {
    return fail(errorf("making a shopping-list request to server; {}", settled.error()));
  }
  return createList(name, json::object());
}

Result<List> MealieClient::addMarkedList(const std::string& name, const std::string& marker) {
  if (name.empty()) return fail(Error("list names must be non-empty"));
  if (marker.empty()) return addList(name);
  // Reading the summaries also settles the path.
  auto summaries = fetchSummaries();
  if (!summaries) {
    return fail(errorf("making a shopping-list request to server; {}", summaries.error()));
  }
  for (const auto& s : summaries->lists) {
    if (s.marker != marker) continue;
    auto list = fetchList(s.uuid);
    if (!list) return fail(errorf("making a shopping-list request to server; {}", list.error()));
    return adopt(name, std::move(*list));
  }
  return createList(name, json{{kMarkerKey, marker}});
}

Result<List> MealieClient::createList(const std::string& name, const json& extras) {
  json body = {{"name", name}};
  if (!extras.empty()) body["extras"] = extras;
  auto r = exchange("POST", base() + "/lists", body.dump());
  if (!r) return fail(errorf("making a shopping-list request to server; {}", r.error()));
  auto list = parseFullList(r->body);
  if (!list) return fail(errorf("extracting the list from the server response; {}", list.error()));
  return adopt(name, std::move(*list));
}

Result<List> MealieClient::adopt(const std::string& name, FullList list) {
  MutexLock lock(mu_);
  auto& known = known_[list.summary.id];
  if (!known.uuid.empty() && known.uuid != list.summary.uuid) {
    // Retrying would create yet another list; this one is refused for good.
    return fail(
        httpStatusError(fmt::format("the new list {} ({}) maps to the same local id as list {}",
                                    name, list.summary.uuid, known.uuid),
                        422));
  }
  List out = toList(list.summary, list.items);
  known = Known{list.summary.uuid, list.summary.updatedAt, out, {}, false};
  return out;
}

}  // namespace cartly
