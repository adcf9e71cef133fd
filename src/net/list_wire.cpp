/*
 * Reads shopping lists from the server's JSON and builds the engine's List from them. parseSummary
 * works on a built document and parseSummaryPage on a streamed page; both fill a SummaryFields and
 * leave the id check and the ordering to makeSummary. A list that can't be taken is an error for
 * parseSummary, but only a skipped entry on a page. parseFullList adds one list's items, sorted
 * and checked, to its summary, and toList joins such a pair, using the summary's recipe names to
 * resolve the ids its items carry.
 */
#include "net/list_wire.h"

#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "net/item_wire.h"
#include "net/mealie_ids.h"
#include "net/page_reader.h"
#include "net/wire_values.h"

namespace cartly {

using nlohmann::json;
using wire::numberOf;
using wire::textOf;
using wire::textValue;
using wire::unreadableList;
using wire::Want;

namespace {

// The members of a list that the engine reads, by the kind each must hold.
constexpr std::pair<std::string_view, Want> kSummaryMembers[] = {{"id", Want::kText},
                                                                 {"name", Want::kText},
                                                                 {"updatedAt", Want::kText},
                                                                 {"updateAt", Want::kText},
                                                                 {"createdAt", Want::kText}};

// The members of a list that its summary keeps, as read so far.
struct SummaryFields {
  // parseSummary initialises these by position, so a change in their order has to be made there as
  // well.
  std::string id, name, updatedAt, updateAt, createdAt, marker;
  std::string fault{};  // the first member of the wrong kind, or empty
  // (position, label id) of each label setting, in the order given.
  std::vector<std::pair<double, std::string>> labelSettings{};
  // (recipe id, recipe name) pairs; both routes add one only when neither part is empty.
  std::vector<std::pair<std::string, std::string>> recipeNames{};
};

// The last step of both routes. It takes the fields by value because their strings are moved into
// the summary.
Result<ListSummary> makeSummary(SummaryFields f) {
  // Comes before the id check, so an id of the wrong kind is reported as that and not as missing.
  if (!f.fault.empty()) return fail(unreadableList("its " + f.fault));
  if (!isUuid(f.id)) {
    // dump puts the id in quotes and escapes it for the message.
    return fail(unreadableList(f.id.empty() ? std::string("it has no id")
                                            : fmt::format("its \"id\" is {}, not a list id",
                                                          wire::shownText(json(f.id).dump()))));
  }
  ListSummary s;
  // The local id is derived before the move below empties f.id.
  s.id = listIdFromUuid(f.id);
  s.uuid = std::move(f.id);
  s.name = std::move(f.name);
  // Either spelling of the member may carry the stamp; updatedAt wins when both hold text.
  s.updatedAt = f.updatedAt.empty() ? std::move(f.updateAt) : std::move(f.updatedAt);
  s.createdAt = std::move(f.createdAt);
  s.marker = std::move(f.marker);
  // Labels with equal positions keep the order given, and settings without a label id drop out
  // afterwards: (2, "b"), (1, "a"), (1, "") become "a", "b".
  std::stable_sort(f.labelSettings.begin(), f.labelSettings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& setting : f.labelSettings) {
    if (!setting.second.empty()) s.labelOrder.push_back(std::move(setting.second));
  }
  s.recipeNames = std::move(f.recipeNames);
  return s;
}

// Takes member `key` of a list into `f` when the summary keeps it; false for
// any other member, which is left unread.
bool readSummaryMember(std::string_view key, simdjson::ondemand::value value, SummaryFields& f) {
  // Only the first fault is kept, and reading goes on after it, so that a list with a bad member
  // can still be named by its id and name when it is skipped.
  if (auto want = wire::wantOf(kSummaryMembers, key); want && f.fault.empty()) {
    f.fault = wire::kindFault(value, key, *want);
  }
  if (key == "id") {
    f.id = textValue(value);
  } else if (key == "name") {
    f.name = textValue(value);
  } else if (key == "updatedAt") {
    f.updatedAt = textValue(value);
  } else if (key == "updateAt") {
    f.updateAt = textValue(value);
  } else if (key == "createdAt") {
    f.createdAt = textValue(value);
  } else if (key == "extras") {
    simdjson::ondemand::object extras;
    // True although nothing was read: the key is one the summary keeps, and a value that isn't an
    // object just leaves the marker empty.
    if (value.get_object().get(extras) != simdjson::SUCCESS) return true;
    for (auto part : extras) {
      std::string_view k;
      if (part.unescaped_key().get(k) == simdjson::SUCCESS && k == kMarkerKey) {
        f.marker = textValue(part.value());
      }
    }
  } else if (key == "labelSettings") {
    simdjson::ondemand::array settings;
    if (value.get_array().get(settings) != simdjson::SUCCESS) return true;
    for (auto element : settings) {
      simdjson::ondemand::object setting;
      if (element.get_object().get(setting) != simdjson::SUCCESS) continue;
      // Starts as position 0 with no label id, which is what a setting lacking those members
      // keeps.
      std::pair<double, std::string> read;
      for (auto part : setting) {
        std::string_view k;
        if (part.unescaped_key().get(k) != simdjson::SUCCESS) continue;
        if (k == "labelId") {
          read.second = textValue(part.value());
        } else if (k == "position") {
          // A position that can't be read as a number counts as 0.
          if (part.value().get_double().get(read.first) != simdjson::SUCCESS) read.first = 0;
        }
      }
      f.labelSettings.push_back(std::move(read));
    }
  } else if (key == "recipeReferences") {
    simdjson::ondemand::array refs;
    if (value.get_array().get(refs) != simdjson::SUCCESS) return true;
    for (auto element : refs) {
      simdjson::ondemand::object ref;
      if (element.get_object().get(ref) != simdjson::SUCCESS) continue;
      // The id and the recipe object can come in either order, so the pair is judged only once the
      // whole reference has been read.
      std::pair<std::string, std::string> read;
      for (auto part : ref) {
        std::string_view k;
        if (part.unescaped_key().get(k) != simdjson::SUCCESS) continue;
        if (k == "recipeId") {
          read.first = textValue(part.value());
        } else if (k == "recipe") {
          simdjson::ondemand::object recipe;
          if (part.value().get_object().get(recipe) != simdjson::SUCCESS) continue;
          for (auto field : recipe) {
            std::string_view rk;
            if (field.unescaped_key().get(rk) == simdjson::SUCCESS && rk == "name") {
              read.second = textValue(field.value());
            }
          }
        }
      }
      if (!read.first.empty() && !read.second.empty()) f.recipeNames.push_back(std::move(read));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

Result<ListSummary> parseSummary(const json& j) {
  if (!j.is_object()) return fail(Error("a shopping list is not a JSON object"));
  // A member of the wrong kind ends the reading here, so the fields passed to makeSummary below
  // carry no fault.
  if (auto fault = wire::memberFault(j, kSummaryMembers))
    return fail(unreadableList("its " + *fault));
  SummaryFields f{textOf(j, "id"),       textOf(j, "name"),      textOf(j, "updatedAt"),
                  textOf(j, "updateAt"), textOf(j, "createdAt"), {}};
  if (auto extras = j.find("extras"); extras != j.end() && extras->is_object()) {
    f.marker = textOf(*extras, kMarkerKey);
  }
  if (auto settings = j.find("labelSettings"); settings != j.end() && settings->is_array()) {
    for (const json& setting : *settings) {
      if (!setting.is_object()) continue;
      f.labelSettings.emplace_back(numberOf(setting, "position", 0), textOf(setting, "labelId"));
    }
  }
  if (auto refs = j.find("recipeReferences"); refs != j.end() && refs->is_array()) {
    for (const json& ref : *refs) {
      if (!ref.is_object()) continue;
      auto recipe = ref.find("recipe");
      std::string id = textOf(ref, "recipeId");
      // The name sits one level down, in the "recipe" object; without that object it is empty and
      // the reference is left out.
      std::string name =
          recipe != ref.end() && recipe->is_object() ? textOf(*recipe, "name") : std::string();
      if (!id.empty() && !name.empty()) f.recipeNames.emplace_back(std::move(id), std::move(name));
    }
  }
  return makeSummary(std::move(f));
}

Result<SummaryPage> parseSummaryPage(std::string_view body) {
  SummaryPage page;
  // The callback fails, and with it the page, only when a key can't be read. A list that
  // makeSummary refuses is put in page.skipped with the reason, and the walk goes on.
  Status walked = wire::walkPage(body, page, [&](auto& summary) -> Status {
    SummaryFields fields;
    for (auto member : summary) {
      std::string_view k;
      if (auto e = member.unescaped_key().get(k); e) return fail(wire::jsonError(e));
      // The result isn't needed: a member left unread is passed over when the loop moves to the
      // next one.
      readSummaryMember(k, member.value(), fields);
    }
    // Recorded for each list, including those skipped below.
    page.ids.push_back(fields.id);
    // Copied before makeSummary takes the fields, since a refused list is described from this. An
    // id that isn't a UUID leaves uuid empty, and then no local id is derived either.
    SkippedList skipped{.uuid = isUuid(fields.id) ? fields.id : std::string(), .name = fields.name};
    if (!skipped.uuid.empty()) skipped.id = listIdFromUuid(skipped.uuid);
    auto made = makeSummary(std::move(fields));
    if (!made) {
      skipped.reason = made.error().message();
      page.skipped.push_back(std::move(skipped));
      return {};
    }
    page.summaries.push_back(std::move(*made));
    return {};
  });
  if (!walked) return fail(walked.error());
  return page;
}

// Local ids are derived from UUIDs, and two UUIDs can yield the same one; the engine could not
// tell such lists apart by id. The same UUID appearing twice is accepted.
Status checkDistinctIds(const std::vector<ListSummary>& summaries) {
  std::map<int64_t, const ListSummary*> seen;
  for (const auto& s : summaries) {
    // When the id is already present, emplace keeps the earlier entry and returns it, which gives
    // the message both lists. The pointers refer into summaries, which stays unchanged meanwhile.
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

std::vector<std::string> recipesNamed(const ListSummary& summary,
                                      const std::vector<std::string>& recipeIds) {
  // Names follow the order of recipeIds, and each is listed once, even when two recipes share it.
  // With r1 "Soup" and r2 "Pie", the ids r2, r1, r2 give "Pie", "Soup"; an id the summary doesn't
  // name is passed over.
  std::vector<std::string> names;
  for (const std::string& id : recipeIds) {
    auto named = std::find_if(summary.recipeNames.begin(), summary.recipeNames.end(),
                              [&](const auto& recipe) { return recipe.first == id; });
    if (named == summary.recipeNames.end()) continue;
    if (std::find(names.begin(), names.end(), named->second) == names.end()) {
      names.push_back(named->second);
    }
  }
  return names;
}

Result<FullList> parseFullList(std::string_view body) {
  CARTLY_ASSIGN_OR_RETURN(json j, wire::parseJson(body));
  CARTLY_ASSIGN_OR_RETURN(ListSummary summary, parseSummary(j));
  FullList out{std::move(summary), {}};
  // A missing or null "listItems" is a list without items, not an error.
  if (auto items = j.find("listItems"); items != j.end() && !items->is_null()) {
    if (!items->is_array()) {
      return fail(unreadableList(
          fmt::format("its \"listItems\" is {}, not a list of items", wire::shownJson(*items))));
    }
    // Moves the items out of j instead of copying them, so j's own array must not be read after
    // this.
    out.items = std::move(items->get_ref<json::array_t&>());
  }
  // Numbered in list order: the order a person sees them in.
  std::stable_sort(out.items.begin(), out.items.end(), [](const json& a, const json& b) {
    // The kinds are checked only after the sort, so the comparison has to cope with entries that
    // aren't objects; they count as position 0.
    return (a.is_object() ? numberOf(a, "position", 0) : 0) <
           (b.is_object() ? numberOf(b, "position", 0) : 0);
  });
  for (size_t i = 0; i < out.items.size(); ++i) {
    // One bad item fails the whole list. The number is its place after sorting: of two items with
    // positions 2 and 1, the second one sent is item 1.
    if (auto fault = itemFault(out.items[i], i + 1)) return fail(unreadableList(std::move(*fault)));
  }
  return out;
}

// Keeps the items in the order given and checks none of them; parseFullList has already done both
// for the items it returns.
List toList(const ListSummary& summary, const std::vector<json>& items) {
  List list;
  list.name = summary.name;
  list.id = summary.id;
  list.details = ListDetails{.uuid = summary.uuid,
                             .createdAt = summary.createdAt,
                             .marker = summary.marker,
                             .labelOrder = summary.labelOrder};
  list.items.reserve(items.size());
  for (const auto& item : items) {
    Item& added = list.items.emplace_back(toItem(item));
    // toItem fills in the details but not the recipes, because an item carries only recipe ids and
    // the names are in the summary.
    added.details->recipes = recipesNamed(summary, recipeIdsOf(item));
  }
  return list;
}

}  // namespace cartly
