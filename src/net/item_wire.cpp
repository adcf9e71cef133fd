/*
 * Turns the server's item JSON into the engine's Item by two routes. toItem and its helpers read
 * an nlohmann document that is already built, while parseItemPage streams a whole page through
 * simdjson and gathers the same fields as they come by. Both check kinds against kItemMembers,
 * show the display or else the note, and round with roundQuantity, so a rule changed on one route
 * has to change on the other. itemFault hands a fault to its caller; the page route stores it in
 * the ListedItem and reads on.
 */
#include "net/item_wire.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "net/mealie_ids.h"
#include "net/page_reader.h"
#include "net/wire_values.h"

namespace cartly {

using nlohmann::json;
using wire::numberOf;
using wire::textOf;
using wire::Want;

namespace {

// The members of an item that the engine reads, by the kind each must hold.
constexpr std::pair<std::string_view, Want> kItemMembers[] = {
    {"id", Want::kText},         {"display", Want::kText},  {"note", Want::kText},
    {"unitId", Want::kText},     {"foodId", Want::kText},   {"labelId", Want::kText},
    {"updatedAt", Want::kText},  {"updateAt", Want::kText}, {"position", Want::kNumber},
    {"quantity", Want::kNumber}, {"checked", Want::kBool}};

}  // namespace

// The finite test comes first because clamp lets NaN through, and the clamp comes before llround
// because a value outside the integer's range has no defined result. Halves round away from zero:
// 2.5 gives 3 and -2.5 gives -3. Infinities give 0, not the limit.
int64_t roundQuantity(double q) {
  constexpr double kLimit = static_cast<double>(kMaxDerivedId);
  return std::isfinite(q) ? static_cast<int64_t>(std::llround(std::clamp(q, -kLimit, kLimit))) : 0;
}

std::string itemText(const json& item) {
  std::string display = textOf(item, "display");
  return display.empty() ? textOf(item, "note") : display;
}

Item toItem(const json& item) {
  Item out;
  out.text = itemText(item);
  out.quantity = roundQuantity(numberOf(item, "quantity", 0));
  out.checked = wire::boolOf(item, "checked");
  // A label that is null or absent leaves the title empty.
  if (auto label = item.find("label"); label != item.end() && label->is_object()) {
    out.title = textOf(*label, "name");
  }
  // The quantity is kept unrounded here beside the rounded one above: 1.5 is 2 in out.quantity and
  // 1.5 in the details.
  out.details = ItemDetails{.id = textOf(item, "id"),
                            .quantity = numberOf(item, "quantity", 0),
                            .note = textOf(item, "note"),
                            .unitId = textOf(item, "unitId"),
                            .foodId = textOf(item, "foodId"),
                            .labelId = textOf(item, "labelId"),
                            .position = numberOf(item, "position", 0),
                            .stamp = wire::stampOf(item)};
  return out;
}

std::vector<std::string> recipeIdsOf(const json& item) {
  std::vector<std::string> ids;
  auto refs = item.find("recipeReferences");
  if (refs == item.end() || !refs->is_array()) return ids;
  for (const json& ref : *refs) {
    // An id that comes out empty is still added; recipesNamed finds no recipe for it and passes
    // over it.
    if (ref.is_object()) ids.push_back(textOf(ref, "recipeId"));
  }
  return ids;
}

void sortByPosition(std::vector<json>& items) {
  // An item without a position sorts as 0, so after any negative positions.
  std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) {
    return numberOf(a, "position", 0) < numberOf(b, "position", 0);
  });
}

std::optional<std::string> itemFault(const json& item, size_t number) {
  if (!item.is_object())
    return fmt::format("item {} is {}, not an object", number, wire::shownJson(item));
  // A "quantity" of "lots" in the third item is reported as item 3's.
  if (auto fault = wire::memberFault(item, kItemMembers)) {
    return fmt::format("item {}'s {}", number, *fault);
  }
  return std::nullopt;
}

Result<ItemPage> parseItemPage(std::string_view body) {
  using wire::jsonError;
  using wire::textValue;
  ItemPage page;
  // The callback runs on one item object at a time. Members arrive in document order, which isn't
  // fixed, so they are collected in locals and combined only after the loop.
  Status walked = wire::walkPage(body, page, [&](auto& object) -> Status {
    ListedItem listed;
    ItemDetails details;
    std::string display;
    for (auto member : object) {
      std::string_view k;
      if (auto e = member.unescaped_key().get(k); e) return fail(jsonError(e));
      simdjson::ondemand::value value = member.value();
      // Only the first fault is kept. The faulty item is still read to its end, so that its list
      // id is known and the fault can be laid to that list.
      if (auto want = wire::wantOf(kItemMembers, k); want && listed.fault.empty()) {
        listed.fault = wire::kindFault(value, k, *want);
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
        // A failed read, as for null, is set back to 0 explicitly.
        if (value.get_double().get(details.position) != simdjson::SUCCESS) details.position = 0;
      } else if (k == "quantity") {
        if (value.get_double().get(details.quantity) != simdjson::SUCCESS) details.quantity = 0;
      } else if (k == "checked") {
        if (value.get_bool().get(listed.item.checked) != simdjson::SUCCESS) {
          listed.item.checked = false;
        }
      } else if (k == "recipeReferences") {
        simdjson::ondemand::array refs;
        // Anything but an array, null included, means no recipes; the loop goes on with the next
        // member.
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
            listed.item.title = textValue(part.value());
          }
        }
      }
    }
    if (listed.listId.empty()) {
      return fail(Error("the answer is not a page of items: an item names no \"shoppingListId\""));
    }
    // Faulty items are counted here too. This has to precede the move of details below.
    page.ids.push_back(details.id);
    if (details.stamp.empty()) details.stamp = wire::unstamped();
    listed.position = details.position;
    // The note is copied before details is moved away: an empty display with the note "milk" shows
    // "milk".
    listed.item.text = display.empty() ? details.note : std::move(display);
    listed.item.quantity = roundQuantity(details.quantity);
    listed.item.details = std::move(details);
    page.items.push_back(std::move(listed));
    return {};
  });
  // The page is filled while it is walked, so after a failure the part already read is dropped.
  if (!walked) return fail(walked.error());
  return page;
}

}  // namespace cartly
