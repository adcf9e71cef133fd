#include "net/update_plan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "net/item_wire.h"
#include "net/leading_amount.h"
#include "net/mealie_ids.h"
#include "net/wire_values.h"

namespace cartly {

using nlohmann::json;
using wire::boolOf;
using wire::numberOf;
using wire::textOf;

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
  json update = current;
  bool changed = false;
  if (boolOf(current, "checked") != want.checked) {
    update["checked"] = want.checked;
    changed = true;
  }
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
    if (d.quantity != numberOf(current, "quantity", 0)) {
      replace("quantity", d.quantity);
      structure = true;
    }
    for (auto [key, value] : {std::pair{"unitId", &d.unitId}, std::pair{"foodId", &d.foodId},
                              std::pair{"labelId", &d.labelId}}) {
      if (*value != textOf(current, key)) {
        replace(key, idValue(*value));
        structure = true;
      }
    }
    if (d.position != numberOf(current, "position", 0))
      replace("position", positionValue(d.position));
  }
  const bool noteItem = textOf(current, "foodId").empty() && textOf(current, "unitId").empty();
  if (!structure && noteItem && !want.text.empty() && want.text != itemText(current)) {
    // A quick edit of a note item's text.
    std::string note = want.text;
    double quantity = numberOf(current, "quantity", 0);
    auto shown = parseLeadingAmount(textOf(current, "display"));
    if (shown && std::abs(shown->amount - quantity) < 1e-3) {
      // Its display started with its quantity: so does the text, and a
      // text without one has none.
      auto typed = parseLeadingAmount(want.text);
      quantity = typed ? typed->amount : 0;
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
  if (!changed) return std::nullopt;
  return update;
}

json createFor(const std::string& listUuid, const Item& want, int64_t position) {
  json create = {{"shoppingListId", listUuid}};
  std::string note = want.text, unitId, foodId, labelId;
  // A typed item is its note alone, with no quantity, as Mealie's own page
  // makes it: every version leaves a quantity of 0 out of the display, so
  // "Apples" reads "Apples" (a v3 shows any other quantity, 1 included).
  double quantity = 0;
  if (want.details) {
    const ItemDetails& d = *want.details;
    if (isUuid(d.id)) create["id"] = d.id;
    if (!d.note.empty() || !d.foodId.empty() || !d.unitId.empty()) note = d.note;
    if (d.quantity != 0) {
      quantity = d.quantity;
    } else if (!d.foodId.empty() || !d.unitId.empty()) {
      quantity = 1;
    }
    unitId = d.unitId;
    foodId = d.foodId;
    labelId = d.labelId;
  }
  create["note"] = note;
  create["display"] = want.text;
  create["quantity"] = quantity;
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

ItemPlan planItems(const std::string& listUuid, const std::vector<json>& current,
                   const std::vector<Item>& target) {
  ItemPlan plan;
  const size_t none = current.size();
  std::vector<bool> used(current.size(), false);
  std::vector<std::string> texts;
  std::map<std::string, size_t> byId;
  texts.reserve(current.size());
  double nextPosition = 0;
  for (size_t i = 0; i < current.size(); ++i) {
    texts.push_back(itemText(current[i]));
    nextPosition = std::max(nextPosition, numberOf(current[i], "position", 0) + 1);
    if (std::string id = textOf(current[i], "id"); !id.empty()) byId.emplace(std::move(id), i);
  }
  auto idOf = [](const Item& item) -> std::string {
    return item.details ? item.details->id : std::string();
  };

  // By id first, then by text for items that have none.
  std::vector<size_t> matchOf(target.size(), none);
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
  for (size_t t = 0; t < target.size(); ++t) {
    const Item& want = target[t];
    if (!idOf(want).empty()) continue;
    size_t match = none;
    for (size_t i = 0; i < current.size(); ++i) {
      if (used[i] || texts[i] != want.text) continue;
      if (match == none) match = i;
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

  // The places the items kept hold, and the last of them: a created item
  // whose place before that is free goes back there.
  std::set<int64_t> keptPlaces;
  for (size_t t = 0; t < target.size(); ++t) {
    if (matchOf[t] != none && target[t].details) {
      keptPlaces.insert(std::llround(target[t].details->position));
    }
  }
  auto freePlace = [&](const Item& item) {
    if (!item.details || keptPlaces.empty()) return false;
    const int64_t place = std::llround(item.details->position);
    return place >= 0 && place < *keptPlaces.rbegin() && !keptPlaces.contains(place);
  };
  for (size_t t = 0; t < target.size(); ++t) {
    const Item& want = target[t];
    if (size_t match = matchOf[t]; match != none) {
      if (!isUuid(textOf(current[match], "id"))) continue;
      if (auto update = updateFor(current[match], want)) plan.updates.push_back(std::move(*update));
      continue;
    }
    // A second item with the id of one already matched: the server holds
    // one item under an id.
    if (onServer[t]) continue;
    if (freePlace(want)) {
      plan.creates.push_back(createFor(listUuid, want, std::llround(want.details->position)));
    } else {
      plan.creates.push_back(createFor(listUuid, want, static_cast<int64_t>(nextPosition++)));
    }
  }
  for (size_t i = 0; i < current.size(); ++i) {
    std::string id = textOf(current[i], "id");
    if (!used[i] && isUuid(id)) plan.deletes.push_back(std::move(id));
  }
  return plan;
}

}  // namespace cartly
