/*
 * Turns the JSON of Mealie's answers into the engine's summaries, items and catalog entries, and
 * turns the items a list should hold back into the creates, updates and deletes that bring the
 * server there. Whole lists are built as nlohmann documents, while pages go through walkPage in
 * one forward simdjson pass. Both ways of reading a summary fill SummaryFields and end in
 * makeSummary, so the rules for ids, stamps and label order stand in one place. A value of the
 * wrong kind is worded as a reason that can be shown, and whether it costs one entry or the whole
 * answer is decided by the reader. In the other direction planItems pairs server items with wanted
 * ones, then has updateFor and createFor build the bodies.
 */
#include "net/mealie_api.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <simdjson.h>

namespace cartly {
namespace {

using nlohmann::json;

// A member's text, or empty when it is absent, null or not a text.
std::string textOf(const json& j, std::string_view key) {
  // On a value that is not an object, find gives end(), so this reads as empty there too.
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Gives `fallback` for a member that is absent, null or not a number. Whole numbers come back as
// doubles, so positions and quantities compare the same way whichever form the server wrote.
double numberOf(const json& j, std::string_view key, double fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

// The stamp of an item read from the server (ItemDetails::stamp): its
// "updatedAt" ("updateAt" on v1), or this where it gave none.
const std::string& unstamped() {
  // The text must not be empty: updateFor takes an empty stamp to mean that the details did not
  // come from the server.
  static const std::string kUnstamped = "-";
  return kUnstamped;
}

// "updatedAt" wins over "updateAt" when both hold text. The result is never empty, since "-"
// stands in when neither does.
std::string stampOf(const json& item) {
  std::string stamp = textOf(item, "updatedAt");
  if (stamp.empty()) stamp = textOf(item, "updateAt");
  return stamp.empty() ? unstamped() : stamp;
}

// An absent member or one of another kind reads as false, so an item without "checked" counts as
// not ticked.
bool boolOf(const json& j, std::string_view key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The failure carries no UnreadableList detail: a body that is not JSON is a failed answer, not
// one list that can't be taken.
Result<json> parseJson(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return fail(Error(fmt::format("the answer is not JSON: {}", e.what())));
  }
}

// A value of the wrong kind as a reason shows it: its JSON text, cut short.
std::string shownText(std::string_view text) {
  // The raw tokens kindFault passes in can carry the whitespace that follows them in the body.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  // The limit counts bytes and includes the dots: 41 bytes come out as the first 37 and "...", 40
  // in all.
  constexpr size_t kShown = 40;
  if (text.size() <= kShown) return std::string(text);
  return std::string(text.substr(0, kShown - 3)) + "...";
}

// Objects and arrays are named by kind instead of being written out, which keeps a reason to one
// short phrase.
std::string shownJson(const json& value) {
  if (value.is_object()) return "an object";
  if (value.is_array()) return "an array";
  return shownText(value.dump());
}

// The kinds of value a member must hold (or null, which reads as absent).
enum class Want { kText, kNumber, kBool };

std::string_view wantName(Want want) {
  switch (want) {
    case Want::kText:
      return "a text";
    case Want::kNumber:
      return "a number";
    case Want::kBool:
      return "true or false";
  }
  return "";
}

bool holds(const json& value, Want want) {
  if (value.is_null()) return true;
  switch (want) {
    case Want::kText:
      return value.is_string();
    case Want::kNumber:
      return value.is_number();
    case Want::kBool:
      return value.is_boolean();
  }
  return false;
}

// For the text "two" under "quantity" this gives: "quantity" is "two", not a number. Callers put
// "its " or "item 3's " before it, so the wording has to read on from those.
std::string wrongKind(std::string_view key, const std::string& shown, Want want) {
  return fmt::format("\"{}\" is {}, not {}", key, shown, wantName(want));
}

// The members of a list and of an item that the engine reads, by the kind
// each must hold.
constexpr std::pair<std::string_view, Want> kSummaryMembers[] = {{"id", Want::kText},
                                                                 {"name", Want::kText},
                                                                 {"updatedAt", Want::kText},
                                                                 {"updateAt", Want::kText},
                                                                 {"createdAt", Want::kText}};
// Members that are missing here raise no fault by their kind. "label" and "recipeReferences" of
// another kind are passed over, and a "shoppingListId" that is not a text reads as empty, which
// parseItemPage refuses.
constexpr std::pair<std::string_view, Want> kItemMembers[] = {
    {"id", Want::kText},         {"display", Want::kText},  {"note", Want::kText},
    {"unitId", Want::kText},     {"foodId", Want::kText},   {"labelId", Want::kText},
    {"updatedAt", Want::kText},  {"updateAt", Want::kText}, {"position", Want::kNumber},
    {"quantity", Want::kNumber}, {"checked", Want::kBool}};

// No result means that the engine asks nothing of this member's kind, not that the member is
// wrong.
std::optional<Want> wantOf(std::span<const std::pair<std::string_view, Want>> members,
                           std::string_view key) {
  for (const auto& [name, want] : members) {
    if (name == key) return want;
  }
  return std::nullopt;
}

// Reports one fault, the first in the order of the table and not of the body. The page readers
// meet members in body order, so for an object with two wrong members they can name the other one.
std::optional<std::string> memberFault(const json& object,
                                       std::span<const std::pair<std::string_view, Want>> members) {
  for (const auto& [key, want] : members) {
    auto it = object.find(key);
    if (it != object.end() && !holds(*it, want)) return wrongKind(key, shownJson(*it), want);
  }
  return std::nullopt;
}

// The UnreadableList detail is what tells a list the engine can't take from an answer that failed
// as a whole.
Error unreadableList(std::string reason) {
  return Error(std::move(reason), std::make_shared<UnreadableList>());
}

}  // namespace

// Takes 32 hex digits of either case, with dashes wherever they stand except first or last, so the
// plain and the dashed form both pass. An empty id stops at the digit count, before back() would
// be called on it.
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
  // Changing what goes into the hash gives existing lists other IDs than the ones they had.
  for (char c : uuid) {
    if (c == '-') continue;
    h ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    h *= 1099511628211ull;
  }
  // The remainder runs from 0 to kMaxDerivedId - 1, so the ID lies in 1 to kMaxDerivedId and is
  // never 0. Two UUIDs can still land on one ID, which checkDistinctIds looks for.
  return static_cast<int64_t>(h % static_cast<uint64_t>(kMaxDerivedId)) + 1;
}

namespace {

// The members of a list that its summary keeps, as read so far.
struct SummaryFields {
  // parseSummary fills these by position, so their order here and the order of its initialiser
  // have to change together.
  std::string id, name, updatedAt, updateAt, createdAt, marker;
  std::string fault{};  // the first member of the wrong kind, or empty
  // (position, label id) of each label setting, in the order given.
  std::vector<std::pair<double, std::string>> labelSettings{};
  // Pairs of recipe id and name; the readers add a pair when both texts are non-empty.
  std::vector<std::pair<std::string, std::string>> recipeNames{};
};

Result<ListSummary> makeSummary(SummaryFields f) {
  // The fault comes before the id check: an "id" that is a number was read as empty text, and
  // would otherwise be reported as missing instead of as the wrong kind.
  if (!f.fault.empty()) return fail(unreadableList("its " + f.fault));
  if (!isUuid(f.id)) {
    return fail(unreadableList(f.id.empty() ? std::string("it has no id")
                                            : fmt::format("its \"id\" is {}, not a list id",
                                                          shownText(json(f.id).dump()))));
  }
  ListSummary s;
  // The ID is derived before the next line moves the text out of `f`.
  s.id = listIdFromUuid(f.id);
  s.uuid = std::move(f.id);
  s.name = std::move(f.name);
  // The v1 stamp counts when "updatedAt" is empty, so a server that sends both is read by
  // "updatedAt".
  s.updatedAt = f.updatedAt.empty() ? std::move(f.updateAt) : std::move(f.updatedAt);
  s.createdAt = std::move(f.createdAt);
  s.marker = std::move(f.marker);
  // Stable, so labels that share a position, or have none and read as 0, stay in the order the
  // server gave them. Settings at 2, 0 and 1 come out as second, third, first.
  std::stable_sort(f.labelSettings.begin(), f.labelSettings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& setting : f.labelSettings) {
    // A setting without a label id takes part in the sort but gives no entry.
    if (!setting.second.empty()) s.labelOrder.push_back(std::move(setting.second));
  }
  s.recipeNames = std::move(f.recipeNames);
  return s;
}

Error jsonError(simdjson::error_code code) {
  return Error(
      fmt::format("the answer is not a page of results: {}", simdjson::error_message(code)));
}

// A member's text; empty for null or any other type.
std::string textValue(simdjson::ondemand::value value) {
  // The view points into the parser's own buffer, which the next parse on this thread reuses, so
  // the text is copied out.
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

// Why member `key` can't be taken when it must hold `want`, or empty. Reads
// only the value's kind and, for a wrong one, its text.
std::string kindFault(simdjson::ondemand::value value, std::string_view key, Want want) {
  // Looks at the value without consuming it, so the caller can still read it afterwards. It has to
  // run before that read, because an on-demand value can be gone through just once.
  simdjson::ondemand::json_type type;
  // A value whose type can't be told gives no fault here.
  if (value.type().get(type) != simdjson::SUCCESS) return {};
  using Type = simdjson::ondemand::json_type;
  if (type == Type::null) return {};
  if ((want == Want::kText && type == Type::string) ||
      (want == Want::kNumber && type == Type::number) ||
      (want == Want::kBool && type == Type::boolean)) {
    return {};
  }
  std::string shown = type == Type::object ? "an object" : type == Type::array ? "an array" : "";
  if (shown.empty()) shown = shownText(value.raw_json_token());
  return wrongKind(key, shown, want);
}

// Walks a page of results, {"page","total_pages","items":[object...]}, in one
// on-demand pass, handing each object of "items" to `onItem`; every other
// member is skipped without being built.
Status walkPage(std::string_view body, PageCounts& counts,
                const std::function<Status(simdjson::ondemand::object&)>& onItem) {
  // Kept for the thread so that its buffers are reused from page to page. A parser serves one
  // document at a time: `onItem` must not start another walk on the same thread, which would pull
  // this document from under the loop.
  thread_local simdjson::ondemand::parser parser;
  // simdjson reads some bytes past the end of its input, so it needs this padded copy, and the
  // copy has to outlive `doc` and whatever is read through it.
  simdjson::padded_string padded(body);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object root;
  if (auto e = parser.iterate(padded).get(doc); e) return fail(jsonError(e));
  if (auto e = doc.get_object().get(root); e) return fail(jsonError(e));
  // Tells a page with an empty "items", which is valid, from an object without the member, such as
  // an error body, which must not pass for an empty page.
  bool sawItems = false;
  for (auto field : root) {
    // The pass goes forward only: the key is read before its value, and a value can't be returned
    // to once the loop has moved on.
    std::string_view key;
    if (auto e = field.unescaped_key().get(key); e) return fail(jsonError(e));
    if (key == "page" || key == "total_pages" || key == "total" || key == "per_page") {
      // A count of the wrong kind, negative or beyond any real set can't
      // bound the walk: not a page of results. ("per_page" may say -1, for
      // all of them, and then tells nothing.)
      double n = 0;
      if (auto e = field.value().get_double().get(n); e) {
        return fail(
            Error(fmt::format("the answer is not a page of results: \"{}\" is not a number", key)));
      }
      if (key == "per_page") {
        // 50 is kept as 50, while 0, -1 or 2e15 all become -1. A value that is no number has
        // already failed above, even for this member.
        counts.perPage = n > 0 && n <= 1e15 ? static_cast<int64_t>(n) : -1;
        continue;
      }
      // The range is checked before the cast, because converting a double that int64_t can't hold
      // is undefined. The cast drops a fraction, so 2.5 counts as 2.
      if (!(n >= 0 && n <= 1e15)) {
        return fail(
            Error(fmt::format("the answer is not a page of results: \"{}\" is {}", key, n)));
      }
      (key == "page"    ? counts.page
       : key == "total" ? counts.total
                        : counts.totalPages) = static_cast<int64_t>(n);
      continue;
    }
    if (key != "items") continue;
    simdjson::ondemand::array items;
    if (auto e = field.value().get_array().get(items); e) return fail(jsonError(e));
    sawItems = true;
    for (auto element : items) {
      simdjson::ondemand::object object;
      // An element that is not an object, null included, fails the whole page. Leaving out a
      // single entry is up to `onItem`, which gets objects alone.
      if (auto e = element.get_object().get(object); e) return fail(jsonError(e));
      // An error from `onItem` ends the walk at once, so a callback that merely skips an entry has
      // to return success.
      CARTLY_RETURN_IF_ERROR(onItem(object));
    }
  }
  if (!sawItems) {
    return fail(Error("the answer is not a page of results: \"items\" is missing"));
  }
  return {};
}

// Takes member `key` of a list into `f` when the summary keeps it; false for
// any other member, which is left unread.
bool readSummaryMember(std::string_view key, simdjson::ondemand::value value, SummaryFields& f) {
  // Keeps the first fault and goes on reading, so the id and name are still there to name the list
  // as skipped. The kind is looked at before the branches below consume the value.
  if (auto want = wantOf(kSummaryMembers, key); want && f.fault.empty()) {
    f.fault = kindFault(value, key, *want);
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
    // "extras" of another kind, null included, leaves the marker empty and costs the list nothing.
    // "labelSettings" and "recipeReferences" are treated alike.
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
      // Starts as position 0 and an empty id, which is what a setting without those members keeps.
      std::pair<double, std::string> read;
      for (auto part : setting) {
        std::string_view k;
        if (part.unescaped_key().get(k) != simdjson::SUCCESS) continue;
        if (k == "labelId") {
          read.second = textValue(part.value());
        } else if (k == "position") {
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
      // The id and the name are gathered first and judged after the loop, as "recipeId" and
      // "recipe" can come in either order.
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
  // No UnreadableList detail here: a body that is not an object at all is not a list with a bad
  // value in it.
  if (!j.is_object()) return fail(Error("a shopping list is not a JSON object"));
  // Runs before the members are read, since textOf turns a value of the wrong kind into empty text
  // and the fault would be lost.
  if (auto fault = memberFault(j, kSummaryMembers)) return fail(unreadableList("its " + *fault));
  SummaryFields f{textOf(j, "id"),       textOf(j, "name"),      textOf(j, "updatedAt"),
                  textOf(j, "updateAt"), textOf(j, "createdAt"), {}};
  if (auto extras = j.find("extras"); extras != j.end() && extras->is_object()) {
    f.marker = textOf(*extras, kMarkerKey);
  }
  if (auto settings = j.find("labelSettings"); settings != j.end() && settings->is_array()) {
    for (const json& setting : *settings) {
      if (!setting.is_object()) continue;
      // A setting without a usable position sorts as 0, as it does when read from a page.
      f.labelSettings.emplace_back(numberOf(setting, "position", 0), textOf(setting, "labelId"));
    }
  }
  if (auto refs = j.find("recipeReferences"); refs != j.end() && refs->is_array()) {
    for (const json& ref : *refs) {
      if (!ref.is_object()) continue;
      auto recipe = ref.find("recipe");
      std::string id = textOf(ref, "recipeId");
      std::string name =
          recipe != ref.end() && recipe->is_object() ? textOf(*recipe, "name") : std::string();
      if (!id.empty() && !name.empty()) f.recipeNames.emplace_back(std::move(id), std::move(name));
    }
  }
  return makeSummary(std::move(f));
}

Result<SummaryPage> parseSummaryPage(std::string_view body) {
  SummaryPage page;
  Status walked = walkPage(body, page, [&](auto& summary) -> Status {
    SummaryFields fields;
    for (auto member : summary) {
      std::string_view k;
      if (auto e = member.unescaped_key().get(k); e) return fail(jsonError(e));
      // The answer can be ignored: a member left unread is skipped when the loop moves on.
      readSummaryMember(k, member.value(), fields);
    }
    // The ids take in each summary of the page, skipped or not, and an empty text for one without
    // an id. This and the skipped entry are filled before makeSummary takes the fields away.
    page.ids.push_back(fields.id);
    // A malformed id is not passed on as a UUID: the entry then has an empty uuid and keeps its
    // default `id`, and the name is what tells the list apart.
    SkippedList skipped{.uuid = isUuid(fields.id) ? fields.id : std::string(), .name = fields.name};
    if (!skipped.uuid.empty()) skipped.id = listIdFromUuid(skipped.uuid);
    auto made = makeSummary(std::move(fields));
    if (!made) {
      skipped.reason = made.error().message();
      page.skipped.push_back(std::move(skipped));
      // Success, so that one list the engine can't take costs only itself and the walk goes on.
      // Broken JSON inside a summary still fails the page.
      return {};
    }
    page.summaries.push_back(std::move(*made));
    return {};
  });
  if (!walked) return fail(walked.error());
  return page;
}

Result<ItemPage> parseItemPage(std::string_view body) {
  ItemPage page;
  Status walked = walkPage(body, page, [&](auto& object) -> Status {
    ListedItem listed;
    ItemDetails details;
    std::string display;
    for (auto member : object) {
      std::string_view k;
      if (auto e = member.unescaped_key().get(k); e) return fail(jsonError(e));
      simdjson::ondemand::value value = member.value();
      if (auto want = wantOf(kItemMembers, k); want && listed.fault.empty()) {
        // Unlike a summary, an item with a fault stays in the page and carries the reason with it,
        // along with its list's id, so a caller can tell which list it belongs to.
        listed.fault = kindFault(value, k, *want);
      }
      if (k == "shoppingListId") {
        listed.listId = textValue(value);
      } else if (k == "id") {
        details.id = textValue(value);
      } else if (k == "display") {
        display = textValue(value);
      } else if (k == "note") {
        details.note = textValue(value);
      } else if (k == "unitId") {
        details.unitId = textValue(value);
      } else if (k == "foodId") {
        details.foodId = textValue(value);
      } else if (k == "labelId") {
        details.labelId = textValue(value);
      } else if (k == "updatedAt" || k == "updateAt") {
        details.stamp = textValue(value);
      } else if (k == "position") {
        // A position or quantity that is no number becomes 0 and "checked" becomes false. For
        // kinds other than null the fault noted above tells this apart from a real 0.
        if (value.get_double().get(details.position) != simdjson::SUCCESS) details.position = 0;
      } else if (k == "quantity") {
        if (value.get_double().get(details.quantity) != simdjson::SUCCESS) details.quantity = 0;
      } else if (k == "checked") {
        if (value.get_bool().get(listed.item.checked) != simdjson::SUCCESS) {
          listed.item.checked = false;
        }
      } else if (k == "recipeReferences") {
        simdjson::ondemand::array refs;
        if (value.get_array().get(refs) != simdjson::SUCCESS) continue;
        for (auto element : refs) {
          simdjson::ondemand::object ref;
          if (element.get_object().get(ref) != simdjson::SUCCESS) continue;
          for (auto part : ref) {
            std::string_view rk;
            if (part.unescaped_key().get(rk) == simdjson::SUCCESS && rk == "recipeId") {
              listed.recipeIds.push_back(textValue(part.value()));
            }
          }
        }
      } else if (k == "label") {
        simdjson::ondemand::object label;
        if (value.get_object().get(label) != simdjson::SUCCESS) continue;
        for (auto part : label) {
          std::string_view lk;
          if (part.unescaped_key().get(lk) == simdjson::SUCCESS && lk == "name") {
            // The item's title is the name of its label; without a label object it keeps its
            // default.
            listed.item.title = textValue(part.value());
          }
        }
      }
    }
    // Such an item can't be put under any list, so the page fails instead of quietly losing it.
    if (listed.listId.empty()) {
      return fail(Error("the answer is not a page of items: an item names no \"shoppingListId\""));
    }
    page.ids.push_back(details.id);
    // A non-empty stamp marks the details as the server's, which updateFor relies on.
    if (details.stamp.empty()) details.stamp = unstamped();
    listed.position = details.position;
    // The note is copied, not moved, because the details still need it. This is the rule of
    // itemText, so an item has the same text whether read from a page or from a whole list.
    listed.item.text = display.empty() ? details.note : std::move(display);
    // The item shows a whole number while the details keep the exact one: 1.5 gives 2 here and
    // stays 1.5 there.
    listed.item.quantity = roundQuantity(details.quantity);
    // Comes last because the lines above still read from `details`.
    listed.item.details = std::move(details);
    page.items.push_back(std::move(listed));
    return {};
  });
  if (!walked) return fail(walked.error());
  return page;
}

namespace {

// The members of a unit, food or label that the catalog keeps.
struct CatalogFields {
  std::string id, name, pluralName, abbreviation, pluralAbbreviation, labelId;
  // These two values hold when the member is absent; one that is not true or false is set back to
  // the same value below.
  bool useAbbreviation = false;
  bool fraction = true;
};

// Reads the members of all three kinds of entry into one CatalogFields and lets `make` pick those
// its kind has. Entries of wrong or missing members are left out without an error, while broken
// JSON fails the page.
template <typename Entry, typename Make>
Result<CatalogPage<Entry>> parseCatalogPage(std::string_view body, Make make) {
  CatalogPage<Entry> page;
  Status walked = walkPage(body, page, [&](auto& object) -> Status {
    CatalogFields f;
    for (auto member : object) {
      std::string_view k;
      if (auto e = member.unescaped_key().get(k); e) return fail(jsonError(e));
      simdjson::ondemand::value value = member.value();
      if (k == "id") {
        f.id = textValue(value);
      } else if (k == "name") {
        f.name = textValue(value);
      } else if (k == "pluralName") {
        f.pluralName = textValue(value);
      } else if (k == "abbreviation") {
        f.abbreviation = textValue(value);
      } else if (k == "pluralAbbreviation") {
        f.pluralAbbreviation = textValue(value);
      } else if (k == "labelId") {
        f.labelId = textValue(value);
      } else if (k == "useAbbreviation") {
        if (value.get_bool().get(f.useAbbreviation) != simdjson::SUCCESS) {
          f.useAbbreviation = false;
        }
      } else if (k == "fraction") {
        if (value.get_bool().get(f.fraction) != simdjson::SUCCESS) f.fraction = true;
      }
    }
    // Noted for each entry, also for one left out below, and before `make` takes the fields.
    page.ids.push_back(f.id);
    // Only ids that can go back to the server in an item are offered.
    if (isUuid(f.id) && !f.name.empty()) page.entries.push_back(make(std::move(f)));
    return {};
  });
  if (!walked) return fail(walked.error());
  return page;
}

}  // namespace

Result<CatalogPage<CatalogUnit>> parseUnitPage(std::string_view body) {
  return parseCatalogPage<CatalogUnit>(body, [](CatalogFields f) {
    return CatalogUnit{.id = std::move(f.id),
                       .name = std::move(f.name),
                       .pluralName = std::move(f.pluralName),
                       .abbreviation = std::move(f.abbreviation),
                       .pluralAbbreviation = std::move(f.pluralAbbreviation),
                       .useAbbreviation = f.useAbbreviation,
                       .fraction = f.fraction};
  });
}

Result<CatalogPage<CatalogFood>> parseFoodPage(std::string_view body) {
  return parseCatalogPage<CatalogFood>(body, [](CatalogFields f) {
    // A food whose label id is malformed is still offered, without a label.
    return CatalogFood{.id = std::move(f.id),
                       .name = std::move(f.name),
                       .pluralName = std::move(f.pluralName),
                       .labelId = isUuid(f.labelId) ? std::move(f.labelId) : std::string()};
  });
}

Result<CatalogPage<CatalogLabel>> parseLabelPage(std::string_view body) {
  return parseCatalogPage<CatalogLabel>(body, [](CatalogFields f) {
    return CatalogLabel{.id = std::move(f.id), .name = std::move(f.name)};
  });
}

// Keeps the first summary seen under each ID and compares later ones with it. The same UUID given
// twice is no clash. The map points into `summaries`, which stays unchanged meanwhile.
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

// The text the server shows wins, and the note stands in when that is empty. planItems compares
// wanted items by this same text.
std::string itemText(const json& item) {
  std::string display = textOf(item, "display");
  return display.empty() ? textOf(item, "note") : display;
}

// Halves go away from zero: 2.5 gives 3 and -0.5 gives -1. The value is clamped before rounding
// because llround has no defined result for one beyond its range, and an infinity or NaN gives 0.
int64_t roundQuantity(double q) {
  constexpr double kLimit = static_cast<double>(kMaxDerivedId);
  return std::isfinite(q) ? static_cast<int64_t>(std::llround(std::clamp(q, -kLimit, kLimit))) : 0;
}

Item toItem(const json& item) {
  Item out;
  out.text = itemText(item);
  // Rounded for the item itself; the details below hold the number as the server gave it, so that
  // a later comparison with the server finds no difference.
  out.quantity = roundQuantity(numberOf(item, "quantity", 0));
  out.checked = boolOf(item, "checked");
  if (auto label = item.find("label"); label != item.end() && label->is_object()) {
    out.title = textOf(*label, "name");
  }
  // The details are set for each item read here, and toList writes through them without asking
  // whether they exist.
  out.details = ItemDetails{.id = textOf(item, "id"),
                            .quantity = numberOf(item, "quantity", 0),
                            .note = textOf(item, "note"),
                            .unitId = textOf(item, "unitId"),
                            .foodId = textOf(item, "foodId"),
                            .labelId = textOf(item, "labelId"),
                            .position = numberOf(item, "position", 0),
                            .stamp = stampOf(item)};
  return out;
}

std::vector<std::string> recipesNamed(const ListSummary& summary,
                                      const std::vector<std::string>& recipeIds) {
  std::vector<std::string> names;
  // Doubles are dropped by name, not by id: two recipes that are both called "Soup" give one
  // "Soup", at the place of the first.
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

std::vector<std::string> recipeIdsOf(const json& item) {
  std::vector<std::string> ids;
  auto refs = item.find("recipeReferences");
  if (refs == item.end() || !refs->is_array()) return ids;
  for (const json& ref : *refs) {
    // A reference without a usable id adds an empty text. recipesNamed finds nothing for it, since
    // recipe names are kept only along with a non-empty id.
    if (ref.is_object()) ids.push_back(textOf(ref, "recipeId"));
  }
  return ids;
}

void sortByPosition(std::vector<json>& items) {
  // Stable, with a missing position read as 0, so items that tie keep the server's order.
  std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) {
    return numberOf(a, "position", 0) < numberOf(b, "position", 0);
  });
}

// `number` counts from 1 and appears in the reason as given, for example: item 2's "checked" is
// "yes", not true or false.
std::optional<std::string> itemFault(const json& item, size_t number) {
  if (!item.is_object())
    return fmt::format("item {} is {}, not an object", number, shownJson(item));
  if (auto fault = memberFault(item, kItemMembers)) {
    return fmt::format("item {}'s {}", number, *fault);
  }
  return std::nullopt;
}

Result<FullList> parseFullList(std::string_view body) {
  CARTLY_ASSIGN_OR_RETURN(json j, parseJson(body));
  // The order matters: parseSummary reads the whole of `j`, whose items are moved out further
  // down.
  CARTLY_ASSIGN_OR_RETURN(ListSummary summary, parseSummary(j));
  FullList out{std::move(summary), {}};
  // A list whose "listItems" is absent or null is taken as one without items.
  if (auto items = j.find("listItems"); items != j.end() && !items->is_null()) {
    if (!items->is_array()) {
      return fail(unreadableList(
          fmt::format("its \"listItems\" is {}, not a list of items", shownJson(*items))));
    }
    // Moves the array out of the document instead of copying each item; `j` is not read again
    // after this.
    out.items = std::move(items->get_ref<json::array_t&>());
  }
  // Numbered in list order: the order a person sees them in.
  std::stable_sort(out.items.begin(), out.items.end(), [](const json& a, const json& b) {
    // Faults are looked for after the sort, so an element may still be something other than an
    // object here; it sorts as position 0.
    return (a.is_object() ? numberOf(a, "position", 0) : 0) <
           (b.is_object() ? numberOf(b, "position", 0) : 0);
  });
  for (size_t i = 0; i < out.items.size(); ++i) {
    // One bad item refuses the whole list, and the first in position order is the one named.
    if (auto fault = itemFault(out.items[i], i + 1)) return fail(unreadableList(std::move(*fault)));
  }
  return out;
}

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
    // The recipes' names stand in the list's own references, not in the item, so they are filled
    // in here and not by toItem.
    added.details->recipes = recipesNamed(summary, recipeIdsOf(item));
  }
  return list;
}

namespace {

// The code point at `pos` of UTF-8 `text` and its length in bytes; 0 for a
// byte that starts no valid sequence (taken as one byte).
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t pos) {
  // `pos` has to lie inside the text, as the first byte is read without a check; the callers test
  // this.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(pos);
  // The leading bits give the length. "½" is the bytes C2 BD: C2 starts with 110, so it takes two.
  // Its low five bits give 2, and 2 * 64 + 0x3D is 0xBD, the code point of "½".
  size_t length = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 0;
  // A sequence cut off by the end of the text counts as invalid. The 0 it gives is neither digit,
  // slash nor fraction, so reading an amount stops there.
  if (length == 0 || pos + length > text.size()) return {0, 1};
  if (length == 1) return {b, 1};
  char32_t cp = b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return {0, 1};
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  return {cp, length};
}

// The value of a unicode vulgar fraction ("½"), or 0.
double vulgarFraction(char32_t cp) {
  static constexpr std::pair<char32_t, double> kFractions[] = {
      {U'½', 1.0 / 2}, {U'⅓', 1.0 / 3}, {U'⅔', 2.0 / 3}, {U'¼', 1.0 / 4}, {U'¾', 3.0 / 4},
      {U'⅕', 1.0 / 5}, {U'⅖', 2.0 / 5}, {U'⅗', 3.0 / 5}, {U'⅘', 4.0 / 5}, {U'⅙', 1.0 / 6},
      {U'⅚', 5.0 / 6}, {U'⅐', 1.0 / 7}, {U'⅛', 1.0 / 8}, {U'⅜', 3.0 / 8}, {U'⅝', 5.0 / 8},
      {U'⅞', 7.0 / 8}, {U'⅑', 1.0 / 9}, {U'⅒', 1.0 / 10}};
  for (auto [c, value] : kFractions) {
    // Compares code points, so 0 can mean "none": no fraction in the table has that value.
    if (c == cp) return value;
  }
  return 0;
}

int superscriptDigit(char32_t cp) {
  switch (cp) {
    case U'⁰':
      return 0;
    case U'¹':
      return 1;
    case U'²':
      return 2;
    case U'³':
      return 3;
    default:
      // Unicode keeps ¹, ² and ³ apart from the other superscripts, hence the cases above. From ⁴
      // to ⁹ they follow each other: ⁷ is three past ⁴, which gives 7.
      return cp >= U'⁴' && cp <= U'⁹' ? static_cast<int>(cp - U'⁴') + 4 : -1;
  }
}

int subscriptDigit(char32_t cp) {
  return cp >= U'₀' && cp <= U'₉' ? static_cast<int>(cp - U'₀') : -1;
}

// Reads amounts off the front of a text, moving `pos` past what it read.
class AmountReader {
 public:
  // Holds a view, so the text has to outlive the reader.
  explicit AmountReader(std::string_view text) : text_(text) {}
  // A byte offset, not a count of characters. A read that finds nothing leaves it where it was, so
  // that another form can be tried from the same place.
  size_t pos = 0;

  // "12" or "1.5"; with `fraction` also "1/2".
  std::optional<double> decimal(bool fraction) {
    size_t start = pos;
    double whole = digits(pos, [](char32_t c) { return c >= '0' && c <= '9' ? int(c - '0') : -1; });
    if (pos == start) return std::nullopt;
    // A dot counts only with a digit after it. In "2. eggs" the 2 is read and the dot left
    // standing, and parseLeadingAmount then refuses the text because no space follows the number.
    if (pos + 1 < text_.size() && text_[pos] == '.' &&
        std::isdigit(static_cast<unsigned char>(text_[pos + 1]))) {
      ++pos;
      // Called just to move `pos` past the decimals; the value comes from the whole stretch,
      // "1.5", on the next line.
      digits(pos, [](char32_t c) { return c >= '0' && c <= '9' ? int(c - '0') : -1; });
      return std::strtod(std::string(text_.substr(start, pos - start)).c_str(), nullptr);
    }
    if (fraction && pos < text_.size() && text_[pos] == '/') {
      size_t slash = pos++;
      size_t denStart = pos;
      double den = digits(pos, [](char32_t c) { return c >= '0' && c <= '9' ? int(c - '0') : -1; });
      // "3/4" gives 0.75. With no denominator, or with 0, the slash is given back and the whole
      // number stands alone, so "1/0" reads as 1 up to the slash.
      if (pos > denStart && den > 0) return whole / den;
      pos = slash;
    }
    return whole;
  }

  // "½", "³/₄" or "3/4".
  std::optional<double> fraction() {
    if (pos >= text_.size()) return std::nullopt;
    auto [cp, length] = codePointAt(text_, pos);
    if (double v = vulgarFraction(cp); v > 0) {
      pos += length;
      return v;
    }
    size_t start = pos;
    double num = digits(pos, superscriptDigit);
    if (pos > start && pos < text_.size()) {
      auto [slash, slashLength] = codePointAt(text_, pos);
      if (slash == U'/' || slash == U'⁄') {
        size_t denStart = pos + slashLength;
        // The denominator is read on an offset of its own, so `pos` moves only once the whole of
        // "³/₄" has been found.
        size_t end = denStart;
        double den = digits(end, subscriptDigit);
        if (end > denStart && den > 0) {
          pos = end;
          return num / den;
        }
      }
    }
    pos = start;
    // A plain number without a slash is not a fraction. This keeps "2 400g tins" at the amount 2
    // with "400g tins" left over, where adding both would give 402.
    auto plain = decimal(true);
    if (plain && pos > start &&
        text_.substr(start, pos - start).find('/') != std::string_view::npos) {
      return plain;
    }
    pos = start;
    return std::nullopt;
  }

 private:
  template <typename Digit>
  double digits(size_t& at, Digit digit) {
    // Gives 0 when no digit is found, so callers compare offsets to tell that from a written 0.
    // The sum is a double, so a long run of digits can't overflow an integer.
    double value = 0;
    while (at < text_.size()) {
      auto [cp, length] = codePointAt(text_, at);
      int d = digit(cp);
      if (d < 0) break;
      value = value * 10 + d;
      at += length;
    }
    return value;
  }

  std::string_view text_;
};

}  // namespace

std::optional<LeadingAmount> parseLeadingAmount(std::string_view text) {
  AmountReader reader(text);
  double amount = 0;
  if (auto whole = reader.decimal(true)) {
    amount = *whole;
    // Only a plain whole number can begin a mixed amount: after "1.5" or "1/2" nothing is added,
    // and "1/2 ½" stays 0.5 with "½" as the rest.
    bool simple = text.substr(0, reader.pos).find_first_of("./") == std::string_view::npos;
    if (simple) {
      // A mixed amount: "1½", "1 ½", "1 ³/₄", "1 1/2".
      size_t afterWhole = reader.pos;
      // Steps over one space at most, and goes back if no fraction follows. "1 1/2 cups" gives 1.5
      // and "cups", while "1 egg" gives 1 and "egg".
      if (reader.pos < text.size() && text[reader.pos] == ' ') ++reader.pos;
      if (auto part = reader.fraction()) {
        amount += *part;
      } else {
        reader.pos = afterWhole;
      }
    }
  } else if (auto part = reader.fraction()) {
    amount = *part;
  } else {
    return std::nullopt;
  }
  // The amount is a word of its own.
  if (reader.pos < text.size() && !std::isspace(static_cast<unsigned char>(text[reader.pos]))) {
    // "7up" and "500g" therefore have no leading amount, as the number runs on into the word.
    return std::nullopt;
  }
  size_t rest = reader.pos;
  while (rest < text.size() && std::isspace(static_cast<unsigned char>(text[rest]))) ++rest;
  // The rest can be empty: "2" alone gives 2 and no text.
  return LeadingAmount{amount, std::string(text.substr(rest))};
}

namespace {

// A position as Mealie takes it: a whole number.
json positionValue(double position) {
  return static_cast<int64_t>(std::llround(position));
}

// An id member as Mealie takes it: null for none.
json idValue(const std::string& id) {
  return id.empty() ? json(nullptr) : json(id);
}

// The update that gives server item `current` what `want` changed, or
// nothing when it changed nothing the server keeps.
std::optional<json> updateFor(const json& current, const Item& want) {
  // Starts from the whole server item, so members that are not compared here go back as they came.
  json update = current;
  bool changed = false;
  if (boolOf(current, "checked") != want.checked) {
    update["checked"] = want.checked;
    changed = true;
  }
  // Set when the details change the note, quantity, unit, food or label. The quick text edit below
  // is then left out, so that it can't overwrite what the details say. A new position alone
  // doesn't set it.
  bool structure = false;
  // Details not from the server (an item made here, or ids alone) hold no
  // values the user set: only its tick and text count.
  if (want.details && !want.details->stamp.empty()) {
    const ItemDetails& d = *want.details;
    auto replace = [&](const char* key, json value) {
      update[key] = std::move(value);
      changed = true;
    };
    if (d.note != textOf(current, "note")) {
      replace("note", d.note);
      structure = true;
    }
    // Compared exactly, which works because toItem keeps the server's number unrounded in the
    // details. The rounded quantity of the item would make an untouched 1.5 look changed.
    if (d.quantity != numberOf(current, "quantity", 0)) {
      replace("quantity", d.quantity);
      structure = true;
    }
    for (auto [key, value] : {std::pair{"unitId", &d.unitId}, std::pair{"foodId", &d.foodId},
                              std::pair{"labelId", &d.labelId}}) {
      if (*value != textOf(current, key)) {
        // An emptied id is sent as null, which takes the unit, food or label off the item.
        replace(key, idValue(*value));
        structure = true;
      }
    }
    if (d.position != numberOf(current, "position", 0))
      replace("position", positionValue(d.position));
  }
  // For an item with a food or a unit, a changed text by itself makes no update.
  const bool noteItem = textOf(current, "foodId").empty() && textOf(current, "unitId").empty();
  if (!structure && noteItem && !want.text.empty() && want.text != itemText(current)) {
    // A quick edit of a note item's text.
    std::string note = want.text;
    double quantity = numberOf(current, "quantity", 0);
    auto shown = parseLeadingAmount(textOf(current, "display"));
    // The small tolerance lets a display like "⅓ onion" match a stored quantity of 0.333.
    if (shown && std::abs(shown->amount - quantity) < 1e-3) {
      // Its display started with its quantity: so does the text.
      auto typed = parseLeadingAmount(want.text);
      // With a quantity of 2 shown as "2 eggs", typing "3 eggs" gives 3 and the note "eggs", and
      // typing "eggs" gives 1. Where the display has no leading quantity, "3 eggs" goes into the
      // note as typed and the quantity stays.
      quantity = typed ? typed->amount : 1;
      if (typed) note = typed->rest;
    }
    if (note != textOf(current, "note")) {
      update["note"] = note;
      changed = true;
    }
    if (quantity != numberOf(current, "quantity", 0)) {
      update["quantity"] = quantity;
      changed = true;
    }
  }
  // An item that matches the server gives no update, so the plan doesn't hold it.
  if (!changed) return std::nullopt;
  return update;
}

json createFor(const std::string& listUuid, const Item& want, int64_t position) {
  json create = {{"shoppingListId", listUuid}};
  std::string note = want.text, unitId, foodId, labelId;
  double quantity = 1;
  if (want.details) {
    const ItemDetails& d = *want.details;
    // An id of another form is left out of the body, while a valid one goes along, so the item is
    // created under the id it already has here.
    if (isUuid(d.id)) create["id"] = d.id;
    // Details with a note, food or unit decide the note, even an empty one, so a food's shown text
    // isn't repeated as its note. Otherwise the item's text becomes the note.
    if (!d.note.empty() || !d.foodId.empty() || !d.unitId.empty()) note = d.note;
    // Mealie leaves a note item's quantity of 1 out of its display: "Apples"
    // typed shows as "Apples".
    if (d.quantity != 0) quantity = d.quantity;
    unitId = d.unitId;
    foodId = d.foodId;
    labelId = d.labelId;
  }
  create["note"] = note;
  create["display"] = want.text;
  create["quantity"] = quantity;
  // Both flags follow from whether there is a food, and are opposites of each other.
  create["isFood"] = !foodId.empty();
  create["disableAmount"] = foodId.empty();
  if (!unitId.empty()) create["unitId"] = unitId;
  if (!foodId.empty()) create["foodId"] = foodId;
  if (!labelId.empty()) create["labelId"] = labelId;
  create["checked"] = want.checked;
  create["position"] = position;
  return create;
}

}  // namespace

// Works in four steps: index the server's items, pair them with wanted ones by id, pair the rest
// by text, then write out the differences. A server item is paired with at most one wanted item,
// which `used` keeps track of.
ItemPlan planItems(const std::string& listUuid, const std::vector<json>& current,
                   const std::vector<Item>& target) {
  ItemPlan plan;
  // One past the last index, so it can't be mistaken for a real match.
  const size_t none = current.size();
  std::vector<bool> used(current.size(), false);
  std::vector<std::string> texts;
  std::map<std::string, size_t> byId;
  texts.reserve(current.size());
  double nextPosition = 0;
  for (size_t i = 0; i < current.size(); ++i) {
    texts.push_back(itemText(current[i]));
    // New items go after the last one: with positions 0, 1 and 4 on the server they get 5, 6 and
    // so on, and on an empty list they start at 0.
    nextPosition = std::max(nextPosition, numberOf(current[i], "position", 0) + 1);
    if (std::string id = textOf(current[i], "id"); !id.empty()) byId.emplace(std::move(id), i);
  }
  auto idOf = [](const Item& item) -> std::string {
    return item.details ? item.details->id : std::string();
  };

  // By id first, then by text for items that have none.
  std::vector<size_t> matchOf(target.size(), none);
  // Set when the server holds the wanted id, even if another wanted item took it first. It tells a
  // repeated id, which is passed over, from an unknown one, which is created.
  std::vector<bool> onServer(target.size(), false);
  for (size_t t = 0; t < target.size(); ++t) {
    std::string id = idOf(target[t]);
    if (id.empty()) continue;
    auto it = byId.find(id);
    if (it == byId.end()) continue;
    onServer[t] = true;
    if (!used[it->second]) {
      matchOf[t] = it->second;
      used[it->second] = true;
    }
  }
  // Runs after all ids are paired, so an item without an id can't take a server item that a later
  // wanted item names by id.
  for (size_t t = 0; t < target.size(); ++t) {
    const Item& want = target[t];
    if (!idOf(want).empty()) continue;
    size_t match = none;
    for (size_t i = 0; i < current.size(); ++i) {
      if (used[i] || texts[i] != want.text) continue;
      if (match == none) match = i;
      // Among equal texts one with the same tick is preferred. With "Milk" ticked and "Milk"
      // unticked on the server, a wanted unticked "Milk" takes the second and needs no update; if
      // no tick agrees, the first is used.
      if (boolOf(current[i], "checked") == want.checked) {
        match = i;
        break;
      }
    }
    if (match != none) {
      matchOf[t] = match;
      used[match] = true;
    }
  }

  for (size_t t = 0; t < target.size(); ++t) {
    const Item& want = target[t];
    if (size_t match = matchOf[t]; match != none) {
      // A paired item whose server id is malformed is left as it is: no update, and no second copy
      // created either.
      if (!isUuid(textOf(current[match], "id"))) continue;
      if (auto update = updateFor(current[match], want)) plan.updates.push_back(std::move(*update));
      continue;
    }
    // A second item with the id of one already matched: the server holds
    // one item under an id.
    if (onServer[t]) continue;
    plan.creates.push_back(createFor(listUuid, want, static_cast<int64_t>(nextPosition++)));
  }
  for (size_t i = 0; i < current.size(); ++i) {
    std::string id = textOf(current[i], "id");
    // Whatever no wanted item was paired with goes, so an empty `target` deletes each item that
    // has a valid id.
    if (!used[i] && isUuid(id)) plan.deletes.push_back(std::move(id));
  }
  return plan;
}

}  // namespace cartly
