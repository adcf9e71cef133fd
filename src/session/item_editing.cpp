// The session's side of the item editor: saving what it changed (the
// catalog it offers is the CatalogKeeper's).
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/log.h"
#include "lists/item_order.h"
#include "session/item_text.h"
#include "session/list_session.h"
#include "session/trim.h"
#include "sync/identity.h"

namespace cartly {

void ListSession::refreshCatalog() {
  catalog_.refresh(connector_.client(), store_->isOnline());
}

void ListSession::startNewItem() {
  if (!canAddDetailedItem()) return;
  if (editRow_) leaveEditMode();
  refreshCatalog();
  observer_.itemEditorRequested(-1, Item{});
}

void ListSession::addDetailedItem(const ItemEdit& edit) {
  if (!canAddDetailedItem()) return;
  ItemDetails d{.id = newUuid(),
                .quantity = edit.quantity.value_or(1),
                .note = trimSpace(edit.note.value_or("")),
                .unitId = edit.unitId.value_or(""),
                .foodId = edit.foodId.value_or(""),
                .labelId = edit.labelId.value_or("")};
  // A quantity or a label alone makes no item. The note is already trimmed, so one of blanks
  // counts as empty here.
  if (d.unitId.empty() && d.foodId.empty() && d.note.empty()) return;
  // After the list's last item, as Mealie places a new one.
  d.position = lastItemPosition(shown_) + 1;
  // The row keeps a whole quantity, 1.5 becoming 2, while the details keep the fraction. The
  // details are moved in last, after the other fields have read them.
  Item item{.title = labelName(catalog_.catalog(), d.labelId).value_or(""),
            .text = displayText(d, catalog_.catalog()).value_or(d.note),
            .quantity = static_cast<int64_t>(std::llround(std::clamp(d.quantity, -1e15, 1e15))),
            .checked = false,
            .details = std::move(d)};
  if (item.text.empty()) item.text = item.details->note;
  // Must come before the append: additionOf counts the rows with this text, which is the new
  // item's occurrence only while it is not in the list itself. With two such rows there, it gets
  // 2.
  record({additionOf(shown_.items, item)});
  shown_.items.push_back(std::move(item));
  placeItem(shown_, shown_.items.size() - 1);
  saveShown();
}

void ListSession::saveItemDetails(int row, const ItemEdit& edit) {
  auto named = [&](const Item& item) { return item.details && item.details->id == edit.itemId; };
  if (edit.itemId.empty()) return;
  // The row is only a hint and the id decides: if another item stands there now, the edited one is
  // looked up, and an edit whose item is gone is dropped.
  if (row < 0 || static_cast<size_t>(row) >= shown_.items.size() || !named(shown_.items[row])) {
    auto found = std::ranges::find_if(shown_.items, named);
    if (found == shown_.items.end()) return;
    row = static_cast<int>(found - shown_.items.begin());
  }
  // Edited as a copy, because changeOf below still needs the old item in its row.
  Item item = shown_.items[row];
  ItemDetails& d = *item.details;
  const ItemDetails before = d;
  if (edit.quantity) d.quantity = *edit.quantity;
  if (edit.unitId) d.unitId = *edit.unitId;
  if (edit.foodId) d.foodId = *edit.foodId;
  if (edit.labelId) d.labelId = *edit.labelId;
  if (edit.note) d.note = *edit.note;
  if (d == before) return;

  // What the server will show after the next synchronisation; an item that
  // names a unit or food the catalog doesn't know keeps its text until then.
  if (auto text = displayText(d, catalog_.catalog()); text && !text->empty())
    item.text = std::move(*text);
  // A label the catalog doesn't know leaves the old title standing; an unchanged label leaves the
  // title alone.
  if (d.labelId.empty()) {
    item.title.clear();
  } else if (d.labelId != before.labelId) {
    item.title = labelName(catalog_.catalog(), d.labelId).value_or(item.title);
  }
  constexpr double kLimit = 9007199254740991.0;
  // Clamping would let NaN through, so it is caught first; NaN and the infinities become 0.
  item.quantity = std::isfinite(d.quantity)
                      ? static_cast<int64_t>(std::llround(std::clamp(d.quantity, -kLimit, kLimit)))
                      : 0;
  record({changeOf(shown_.items, static_cast<size_t>(row), item)});
  shown_.items[row] = std::move(item);
  placeItem(shown_, static_cast<size_t>(row));
  saveShown();
}

}  // namespace cartly
