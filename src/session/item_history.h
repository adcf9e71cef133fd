// What the user's actions did to a list's items, kept so that they can be
// taken back (and done again) on the list as it is by then: after
// synchronisations brought other people's changes, the items have moved and
// some may have changed or gone, so a change is given back to the item it
// was made to, found by its identity, not by its row.
//
// An item's identity: for an item of a current Mealie server, its id
// (ItemDetails::id); for any other, its text and its occurrence among the
// items of that text (an exact match wins over the occurrence, as items of
// one text that are alike in everything are interchangeable).
//
// The rules, applying a change to the list as it is now:
// - a change of an item changes back, field by field, only the fields that
//   still hold what the change left in them: what someone else changed since
//   stays theirs;
// - a change of an item that is no longer there does nothing: an item
//   someone else removed is never brought back by taking back a tick or an
//   edit;
// - taking back an addition removes the item if it is still there (as it is
//   now);
// - taking back a removal puts the item back as it was removed (of a current
//   server's item, under its id, unless an item of that id is there again).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "lists/lists.h"

namespace cartly {

// One item's change: the item before and after it. No `before`: the item
// was added; no `after`: it was removed.
struct ItemChange {
  std::optional<Item> before{};
  std::optional<Item> after{};
  // The occurrence of `before` (of `after`) among the items of its text in
  // the list it was in; used for items without an id.
  int beforeAt = 0;
  int afterAt = 0;
};

// What one action did to one list.
using ItemChanges = std::vector<ItemChange>;

// The change of item `row` of `items` into `after` (none: its removal).
ItemChange changeOf(const std::vector<Item>& items, size_t row, std::optional<Item> after);
// The removal of each item of `items` that `which` picks.
ItemChanges removalsOf(const std::vector<Item>& items,
                       const std::function<bool(const Item&)>& which);
// The addition of `item` to the end of `items`.
ItemChange additionOf(const std::vector<Item>& items, const Item& item);

// The changes that take `changes` back: each one the other way round, the
// last first.
ItemChanges inverseOf(const ItemChanges& changes);

// Gives `changes` to `items` by the rules above; new items go to the end.
// Gives what was changed in fact (an empty list: nothing), whose inverse
// takes it back again.
ItemChanges applyChanges(std::vector<Item>& items, const ItemChanges& changes);

// An action's changes and their undoing, of one list. New actions clear
// what undo put aside for redo.
class ItemHistory {
 public:
  // How many actions are kept.
  static constexpr size_t kDepth = 100;

  // Remembers an action; changes that are empty are not kept.
  void record(ItemChanges changes);
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  // Takes the last action back on `items`; gives whether anything was
  // there to take back (what it changed may still be nothing, when every
  // item it touched has gone).
  bool undo(std::vector<Item>& items, bool* changed = nullptr);
  bool redo(std::vector<Item>& items, bool* changed = nullptr);

 private:
  std::vector<ItemChanges> undo_, redo_;
};

}  // namespace cartly
