/*
 * Applies the user's actions to the list shown and merges in newer copies of it. An action that
 * changes an item builds the new item, records the step in the history while the list still holds
 * the old state, then changes the list, puts the item in its place and calls save(). Undo and redo
 * replay that history, which is kept per list key. A new copy from the server goes through moved()
 * instead, which records and saves nothing.
 */
#include "session/shown_list.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lists/item_order.h"
#include "session/item_text.h"
#include "session/trim.h"
#include "sync/identity.h"

namespace cartly {

namespace {

bool validRow(const List& list, int row) {
  return row >= 0 && static_cast<size_t>(row) < list.items.size();
}

// The items of `list` by identity (a current server's by id, others by
// text), each with its index; of items of one identity, the first. Holds
// views into `list`, which must outlive it unchanged.
class ItemIndex {
 public:
  explicit ItemIndex(const List& list) : list_(list) {
    byId_.reserve(list.items.size());
    for (size_t i = 0; i < list.items.size(); ++i) {
      const Item& item = list.items[i];
      (item.details ? byId_ : byText_).try_emplace(keyOf(item), i);
    }
  }
  // The index of the item that is `item`, if any.
  std::optional<int> find(const Item& item) const {
    // Ids and texts live in separate maps, so an item whose text happens to equal another's id is
    // not taken for it.
    const auto& index = item.details ? byId_ : byText_;
    auto it = index.find(keyOf(item));
    if (it == index.end()) return std::nullopt;
    return static_cast<int>(it->second);
  }
  const Item& at(int index) const { return list_.items[static_cast<size_t>(index)]; }

 private:
  static std::string_view keyOf(const Item& item) {
    return item.details ? std::string_view(item.details->id) : std::string_view(item.text);
  }
  const List& list_;
  std::unordered_map<std::string_view, size_t> byId_, byText_;
};

}  // namespace

ShownList::ShownList(ListSessionObserver& observer, Hooks hooks)
    : observer_(observer), hooks_(std::move(hooks)) {}

bool ShownList::canUndo() const {
  // Uses find() because history() would add an empty entry for the key, which a const method can't
  // do.
  auto found = history_.find(listKey(list_));
  return found != history_.end() && found->second.canUndo();
}

bool ShownList::canRedo() const {
  auto found = history_.find(listKey(list_));
  return found != history_.end() && found->second.canRedo();
}

void ShownList::addItem(const std::string& text) {
  if (!canAddItem()) return;
  std::string trimmed = trimSpace(text);
  if (trimmed.empty()) return;
  Item item{.title = "", .text = std::move(trimmed), .quantity = 1, .checked = false};
  // Comes before the record, so that the history and the list hold the same identity.
  giveNewItemIdentity(list_, item);
  record({additionOf(list_.items, item)});
  list_.items.push_back(std::move(item));
  placeItem(list_, list_.items.size() - 1);
  save();
}

void ShownList::submitItem(const std::string& text) {
  if (editRow_) {
    finishEditing(*editRow_, text);
  } else {
    addItem(text);
  }
}

void ShownList::tick(int row, bool checked) {
  if (!validRow(list_, row)) return;
  // Changes a copy: changeOf needs the old item still in the list beside the new one.
  Item item = list_.items[row];
  item.checked = checked;
  record({changeOf(list_.items, row, item)});
  list_.items[row] = std::move(item);
  placeItem(list_, row);
  save();
}

void ShownList::startEditing(int row) {
  if (!validRow(list_, row)) return;
  const Item& item = list_.items[row];
  if (item.details && (!item.details->foodId.empty() || !item.details->unitId.empty())) {
    // Its text is the server's display of its structure: edited in the
    // item editor, field by field.
    if (editRow_) leaveEditMode();
    hooks_.refreshCatalog();
    observer_.itemEditorRequested(row, list_.items[row]);
    return;
  }
  editRow_ = row;
  observer_.editStarted(row, list_.items[row].text);
}

void ShownList::leaveEditMode() {
  // Reset before the call, so that an observer asking for editingRow() already sees none.
  editRow_.reset();
  observer_.editLeft();
}

void ShownList::finishEditing(int row, const std::string& text) {
  // Edit mode ends whatever follows, also for a row that is gone or a text left as it was. An
  // empty text keeps the item; it doesn't delete it.
  leaveEditMode();
  if (!validRow(list_, row)) return;
  if (text.empty() || text == list_.items[row].text) return;
  Item item = list_.items[row];
  item.text = text;
  record({changeOf(list_.items, row, item)});
  list_.items[row] = std::move(item);
  placeItem(list_, row);
  save();
}

void ShownList::deleteItem(int row) {
  if (!validRow(list_, row)) return;
  record({changeOf(list_.items, row, std::nullopt)});
  list_.items.erase(list_.items.begin() + row);
  save();
}

int ShownList::completedCount() const {
  return static_cast<int>(std::ranges::count_if(list_.items, &Item::checked));
}

void ShownList::deleteCompleted() {
  if (completedCount() == 0) return;
  awaitingPurgeAnswer_ = true;
  observer_.purgeConfirmationRequested();
}

void ShownList::answerPurge(bool confirmed, bool onItemsPage) {
  // An answer counts only once and only after a question; the flag is cleared for a refusal too.
  if (!awaitingPurgeAnswer_) return;
  awaitingPurgeAnswer_ = false;
  if (!confirmed || !onItemsPage) return;
  // Counted again, since the list may have changed while the question was open.
  if (completedCount() == 0) return;
  record(removalsOf(list_.items, [](const Item& item) { return item.checked; }));
  std::erase_if(list_.items, [](const Item& item) { return item.checked; });
  save();
}

void ShownList::replay(bool undo) {
  bool changed = false;
  ItemHistory& h = history();
  // False ends here without a word to the window. True with `changed` unset means the list stayed
  // as it was: the window gets a notice and no save follows.
  if (!(undo ? h.undo(list_.items, &changed) : h.redo(list_.items, &changed))) return;
  if (editRow_) leaveEditMode();
  if (changed) {
    // A replayed step may touch several items, such as a purge taken back, so the whole list is
    // put in order, not one item.
    sortItems(list_);
    save();
    return;
  }
  observer_.notice({.kind = undo ? Notice::Kind::kNothingToUndo : Notice::Kind::kNothingToRedo});
  observer_.shownListChanged(list_);
}

void ShownList::startNewItem() {
  if (!canAddDetailedItem()) return;
  if (editRow_) leaveEditMode();
  hooks_.refreshCatalog();
  // Row -1 with an empty item stands for an item not yet in the list.
  observer_.itemEditorRequested(-1, Item{});
}

void ShownList::addDetailedItem(const ItemEdit& edit) {
  if (!canAddDetailedItem()) return;
  ItemDetails d{.id = newUuid(),
                .note = trimSpace(edit.note.value_or("")),
                .unitId = edit.unitId.value_or(""),
                .foodId = edit.foodId.value_or(""),
                .labelId = edit.labelId.value_or("")};
  // A quantity or a label alone makes no item, and a note of spaces only was trimmed to nothing
  // above.
  if (d.unitId.empty() && d.foodId.empty() && d.note.empty()) return;
  // A note alone reads as typed on every version only without a quantity.
  d.quantity = edit.quantity.value_or(d.unitId.empty() && d.foodId.empty() ? 0 : 1);
  // After the list's last item, as Mealie places a new one.
  d.position = lastItemPosition(list_) + 1;
  // Initialisers in braces run in order, so `d` is still whole for the title, text and quantity
  // and is moved from last. The item's own quantity is rounded to a whole number (1.5 gives 2),
  // while the details keep the fraction.
  Item item{.title = labelName(hooks_.catalog(), d.labelId).value_or(""),
            .text = displayText(d, hooks_.catalog(), hooks_.displayRules()).value_or(d.note),
            .quantity = static_cast<int64_t>(std::llround(std::clamp(d.quantity, -1e15, 1e15))),
            .checked = false,
            .details = std::move(d)};
  // value_or above covers only a missing display; one that is present but empty falls back to the
  // note here.
  if (item.text.empty()) item.text = item.details->note;
  record({additionOf(list_.items, item)});
  list_.items.push_back(std::move(item));
  placeItem(list_, list_.items.size() - 1);
  save();
}

void ShownList::saveItemDetails(int row, const ItemEdit& edit) {
  auto named = [&](const Item& item) { return item.details && item.details->id == edit.itemId; };
  if (edit.itemId.empty()) return;
  // The row is only a hint, as the list may have changed while the editor was open. If the item
  // was at row 2 and is now at row 4, the id no longer matches at 2 and the search finds 4; an
  // item that is gone ends the edit without a change.
  if (row < 0 || static_cast<size_t>(row) >= list_.items.size() || !named(list_.items[row])) {
    auto found = std::ranges::find_if(list_.items, named);
    if (found == list_.items.end()) return;
    row = static_cast<int>(found - list_.items.begin());
  }
  Item item = list_.items[row];
  ItemDetails& d = *item.details;
  const ItemDetails before = d;
  if (edit.quantity) d.quantity = *edit.quantity;
  if (edit.unitId) d.unitId = *edit.unitId;
  if (edit.foodId) d.foodId = *edit.foodId;
  if (edit.labelId) d.labelId = *edit.labelId;
  if (edit.note) d.note = *edit.note;
  // Fields set to the values they already had leave no undo step and cause no save.
  if (d == before) return;

  // What the server will show after the next synchronisation; an item that
  // names a unit or food the catalog doesn't know keeps its text until then.
  if (auto text = displayText(d, hooks_.catalog(), hooks_.displayRules()); text && !text->empty())
    item.text = std::move(*text);
  // Without a label the title goes too. A new label the catalog can't name keeps the old title,
  // and an unchanged label leaves the title alone.
  if (d.labelId.empty()) {
    item.title.clear();
  } else if (d.labelId != before.labelId) {
    item.title = labelName(hooks_.catalog(), d.labelId).value_or(item.title);
  }
  constexpr double kLimit = 9007199254740991.0;
  // Clamped first because llround has no defined result beyond its range; infinity and NaN become
  // 0. The details keep the quantity as entered.
  item.quantity = std::isfinite(d.quantity)
                      ? static_cast<int64_t>(std::llround(std::clamp(d.quantity, -kLimit, kLimit)))
                      : 0;
  record({changeOf(list_.items, static_cast<size_t>(row), item)});
  list_.items[row] = std::move(item);
  placeItem(list_, static_cast<size_t>(row));
  save();
}

void ShownList::moved(List next) {
  std::vector<int> changedRows;
  {
    // The index holds views into `list_`, so it lives in a block that ends before the list is
    // replaced.
    const ItemIndex before(list_);
    for (size_t i = 0; i < next.items.size(); ++i) {
      auto was = before.find(next.items[i]);
      // Collects rows of `next` that are new or differ; a mere move doesn't count. From Milk, Eggs
      // to Eggs, Milk with Milk now ticked, only row 1 is collected.
      if (!was || before.at(*was) != next.items[i]) changedRows.push_back(static_cast<int>(i));
    }
  }
  // Every item there, unchanged, and none more: nothing to show anew.
  const bool same = changedRows.empty() && next.items.size() == list_.items.size() &&
                    next.name == list_.name && next.id == list_.id && next.details == list_.details;
  if (!same) {
    if (editRow_) {
      std::optional<int> follows;
      if (*editRow_ >= 0 && static_cast<size_t>(*editRow_) < list_.items.size()) {
        // Must run while `list_` is still the old copy, the one the edit row points into. An item
        // edited at row 3 and found at row 1 of `next` moves the edit to row 1.
        follows = ItemIndex(next).find(list_.items[*editRow_]);
      }
      if (!follows) leaveEditMode();  // the item is gone from the server
      editRow_ = follows;
    }
    list_ = std::move(next);
    observer_.shownListUpdated(list_, changedRows, editRow_);
  }
}

}  // namespace cartly
