#include "net/mealie_api.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <simdjson.h>

namespace cartly {
namespace {

using nlohmann::json;

// A member's text, or empty when it is absent, null or not a text.
std::string textOf(const json& j, std::string_view key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

double numberOf(const json& j, std::string_view key, double fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

bool boolOf(const json& j, std::string_view key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

Result<json> parseJson(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return fail(Error(fmt::format("the answer is not JSON: {}", e.what())));
  }
}

}  // namespace

bool isUuid(std::string_view id) {
  int digits = 0;
  for (char c : id) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if (c != '-' || digits == 0) {
      return false;
    }
  }
  return digits == 32 && id.back() != '-';
}

int64_t listIdFromUuid(std::string_view uuid) {
  // FNV-1a over the hex digits, lower-cased: stable across machines and
  // releases, whatever the case or dashes the server writes.
  uint64_t h = 14695981039346656037ull;
  for (char c : uuid) {
    if (c == '-') continue;
    h ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    h *= 1099511628211ull;
  }
  return static_cast<int64_t>(h % static_cast<uint64_t>(kMaxDerivedId)) + 1;
}

namespace {

Result<ListSummary> makeSummary(std::string uuid, std::string name, std::string updatedAt) {
  if (!isUuid(uuid)) {
    return fail(Error(fmt::format("a shopping list has no valid id: \"{}\"", uuid)));
  }
  ListSummary s;
  s.id = listIdFromUuid(uuid);
  s.uuid = std::move(uuid);
  s.name = std::move(name);
  s.updatedAt = std::move(updatedAt);
  return s;
}

Error jsonError(simdjson::error_code code) {
  return Error(
      fmt::format("the answer is not a page of results: {}", simdjson::error_message(code)));
}

// A member's text; empty for null or any other type.
std::string textValue(simdjson::ondemand::value value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

// Walks a page of results, {"page","total_pages","items":[object...]}, in one
// on-demand pass, handing each object of "items" to `onItem`; every other
// member is skipped without being built.
Status walkPage(std::string_view body, int64_t& pageNo, int64_t& totalPages,
                const std::function<Status(simdjson::ondemand::object&)>& onItem) {
  thread_local simdjson::ondemand::parser parser;
  simdjson::padded_string padded(body);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object root;
  if (auto e = parser.iterate(padded).get(doc); e) return fail(jsonError(e));
  if (auto e = doc.get_object().get(root); e) return fail(jsonError(e));
  bool sawItems = false;
  for (auto field : root) {
    std::string_view key;
    if (auto e = field.unescaped_key().get(key); e) return fail(jsonError(e));
    if (key == "page" || key == "total_pages") {
      double n = 1;
      if (field.value().get_double().get(n) == simdjson::SUCCESS) {
        (key == "page" ? pageNo : totalPages) = static_cast<int64_t>(n);
      }
      continue;
    }
    if (key != "items") continue;
    simdjson::ondemand::array items;
    if (auto e = field.value().get_array().get(items); e) return fail(jsonError(e));
    sawItems = true;
    for (auto element : items) {
      simdjson::ondemand::object object;
      if (auto e = element.get_object().get(object); e) return fail(jsonError(e));
      CARTLY_RETURN_IF_ERROR(onItem(object));
    }
  }
  if (!sawItems) {
    return fail(Error("the answer is not a page of results: \"items\" is missing"));
  }
  return {};
}

}  // namespace

Result<ListSummary> parseSummary(const json& j) {
  if (!j.is_object()) return fail(Error("a shopping list is not a JSON object"));
  std::string updatedAt = textOf(j, "updatedAt");
  if (updatedAt.empty()) updatedAt = textOf(j, "updateAt");
  return makeSummary(textOf(j, "id"), textOf(j, "name"), std::move(updatedAt));
}

Result<SummaryPage> parseSummaryPage(std::string_view body) {
  SummaryPage page;
  Status walked = walkPage(body, page.page, page.totalPages, [&](auto& summary) -> Status {
    std::string id, name, updatedAt, updateAt;
    for (auto member : summary) {
      std::string_view k;
      if (auto e = member.unescaped_key().get(k); e) return fail(jsonError(e));
      if (k == "id") {
        id = textValue(member.value());
      } else if (k == "name") {
        name = textValue(member.value());
      } else if (k == "updatedAt") {
        updatedAt = textValue(member.value());
      } else if (k == "updateAt") {
        updateAt = textValue(member.value());
      }
    }
    CARTLY_ASSIGN_OR_RETURN(
        ListSummary s, makeSummary(std::move(id), std::move(name),
                                   updatedAt.empty() ? std::move(updateAt) : std::move(updatedAt)));
    page.summaries.push_back(std::move(s));
    return {};
  });
  if (!walked) return fail(walked.error());
  return page;
}

Result<ItemPage> parseItemPage(std::string_view body) {
  ItemPage page;
  Status walked = walkPage(body, page.page, page.totalPages, [&](auto& object) -> Status {
    ListedItem listed;
    std::string display, note;
    double quantity = 0;
    for (auto member : object) {
      std::string_view k;
      if (auto e = member.unescaped_key().get(k); e) return fail(jsonError(e));
      simdjson::ondemand::value value = member.value();
      if (k == "shoppingListId") {
        listed.listId = textValue(value);
      } else if (k == "display") {
        display = textValue(value);
      } else if (k == "note") {
        note = textValue(value);
      } else if (k == "position") {
        if (value.get_double().get(listed.position) != simdjson::SUCCESS) listed.position = 0;
      } else if (k == "quantity") {
        if (value.get_double().get(quantity) != simdjson::SUCCESS) quantity = 0;
      } else if (k == "checked") {
        if (value.get_bool().get(listed.item.checked) != simdjson::SUCCESS) {
          listed.item.checked = false;
        }
      } else if (k == "label") {
        simdjson::ondemand::object label;
        if (value.get_object().get(label) != simdjson::SUCCESS) continue;
        for (auto part : label) {
          std::string_view lk;
          if (part.unescaped_key().get(lk) == simdjson::SUCCESS && lk == "name") {
            listed.item.title = textValue(part.value());
          }
        }
      }
    }
    listed.item.text = display.empty() ? std::move(note) : std::move(display);
    listed.item.quantity = roundQuantity(quantity);
    page.items.push_back(std::move(listed));
    return {};
  });
  if (!walked) return fail(walked.error());
  return page;
}

Status checkDistinctIds(const std::vector<ListSummary>& summaries) {
  std::map<int64_t, const ListSummary*> seen;
  for (const auto& s : summaries) {
    auto [it, inserted] = seen.emplace(s.id, &s);
    if (!inserted && it->second->uuid != s.uuid) {
      return fail(Error(
          fmt::format("the server's lists \"{}\" ({}) and \"{}\" ({}) map to the same local id {}; "
                      "rename or recreate one of them",
                      it->second->name, it->second->uuid, s.name, s.uuid, s.id)));
    }
  }
  return {};
}

std::string itemText(const json& item) {
  std::string display = textOf(item, "display");
  return display.empty() ? textOf(item, "note") : display;
}

int64_t roundQuantity(double q) {
  constexpr double kLimit = static_cast<double>(kMaxDerivedId);
  return std::isfinite(q) ? static_cast<int64_t>(std::llround(std::clamp(q, -kLimit, kLimit))) : 0;
}

Item toItem(const json& item) {
  Item out;
  out.text = itemText(item);
  out.quantity = roundQuantity(numberOf(item, "quantity", 0));
  out.checked = boolOf(item, "checked");
  if (auto label = item.find("label"); label != item.end() && label->is_object()) {
    out.title = textOf(*label, "name");
  }
  return out;
}

void sortByPosition(std::vector<json>& items) {
  std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) {
    return numberOf(a, "position", 0) < numberOf(b, "position", 0);
  });
}

Result<FullList> parseFullList(std::string_view body) {
  CARTLY_ASSIGN_OR_RETURN(json j, parseJson(body));
  CARTLY_ASSIGN_OR_RETURN(ListSummary summary, parseSummary(j));
  FullList out{std::move(summary), {}};
  if (auto items = j.find("listItems"); items != j.end() && items->is_array()) {
    out.items = std::move(items->get_ref<json::array_t&>());
  }
  sortByPosition(out.items);
  return out;
}

List toList(const ListSummary& summary, const std::vector<json>& items) {
  List list;
  list.name = summary.name;
  list.id = summary.id;
  list.items.reserve(items.size());
  for (const auto& item : items) list.items.push_back(toItem(item));
  return list;
}

ItemPlan planItems(const std::string& listUuid, const std::vector<json>& current,
                   const std::vector<Item>& target) {
  ItemPlan plan;
  std::vector<bool> used(current.size(), false);
  std::vector<std::string> texts;
  texts.reserve(current.size());
  double nextPosition = 0;
  for (const auto& item : current) {
    texts.push_back(itemText(item));
    nextPosition = std::max(nextPosition, numberOf(item, "position", 0) + 1);
  }
  auto checkedOf = [](const json& item) { return boolOf(item, "checked"); };

  for (const Item& want : target) {
    size_t match = current.size();
    for (size_t i = 0; i < current.size(); ++i) {
      if (used[i] || texts[i] != want.text) continue;
      if (match == current.size()) match = i;
      if (checkedOf(current[i]) == want.checked) {
        match = i;
        break;
      }
    }
    if (match < current.size()) {
      used[match] = true;
      if (checkedOf(current[match]) != want.checked && isUuid(textOf(current[match], "id"))) {
        json update = current[match];
        update["checked"] = want.checked;
        plan.updates.push_back(std::move(update));
      }
      continue;
    }
    plan.creates.push_back(json{{"shoppingListId", listUuid},
                                {"note", want.text},
                                {"display", want.text},
                                {"quantity", 1},
                                {"isFood", false},
                                {"disableAmount", true},
                                {"checked", want.checked},
                                {"position", static_cast<int64_t>(nextPosition++)}});
  }
  for (size_t i = 0; i < current.size(); ++i) {
    std::string id = textOf(current[i], "id");
    if (!used[i] && isUuid(id)) plan.deletes.push_back(std::move(id));
  }
  return plan;
}

}  // namespace cartly
