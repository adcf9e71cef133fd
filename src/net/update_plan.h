// The update plan: the item operations that turn a current Mealie server's
// items of one list into the engine's merged list. Pure functions.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lists/lists.h"

namespace cartly {

// The item operations that make the server's `current` items match `target`.
// Target items are matched to server items by their details' id first; those
// without an id by text (the first unused server item with the same text,
// preferring one whose checked state already matches).
//  - A matched item is updated when something the user can change differs:
//    checked, and for an item whose details came from the server, note,
//    quantity, unit, food, label and position. The update is the server's
//    current item with only those fields replaced (updates are full
//    replacements), so all else goes back as the server holds it.
//  - A matched note item (no food, no unit) whose text alone was edited gets
//    the text as its note; when its display started with its quantity, a
//    leading amount of the text is its new quantity (0 without one).
//    A food or unit item's text edit changes nothing.
//  - A target item without a match is created: with its details' id, note,
//    quantity, unit, food and label when it has details (a food or unit item
//    without a quantity gets 1), as a plain note item of its text and
//    quantity 0 otherwise, so that every version shows the text as typed; at
//    the end of the list, unless its details place it before the last item
//    kept, at a place no item kept holds (one brought back where it was, as
//    an undone delete): there it goes.
//  - A server item no target item matched is deleted.
// Matched items the target leaves as they are produce nothing.
struct ItemPlan {
  std::vector<nlohmann::json> updates;
  std::vector<nlohmann::json> creates;
  std::vector<std::string> deletes;  // item ids
  bool empty() const { return updates.empty() && creates.empty() && deletes.empty(); }
};
ItemPlan planItems(const std::string& listUuid, const std::vector<nlohmann::json>& current,
                   const std::vector<Item>& target);

}  // namespace cartly
