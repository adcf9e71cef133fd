/*
 * Describes list edits as before-and-after pairs and replays them on a list that may have changed
 * in the meantime. The builders (changeOf, removalsOf, additionOf) must see the list as it is
 * before the edit, since they note which of several items with the same text is meant.
 * applyChanges finds each item again, carries over only what the change altered and returns what
 * it really did. ItemHistory builds undo and redo on that result, so a step taken back restores
 * what was there and not what was once recorded.
 */
#include "session/item_history.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace cartly {
namespace {

bool hasId(const Item& item) {
  return item.details && !item.details->id.empty();
}

// The items of a list by identity, for many lookups in one pass: rows
// removed are only marked until the end, so that rows keep their numbers.
// Hashed for many lookups; a few go through the rows.
class ItemIndex {
 public:
  // The index works on the caller's vector itself, so nothing else may add, remove or reorder
  // items until finish() has run.
  ItemIndex(std::vector<Item>& items, bool hashed)
      : items_(items), removed_(items.size(), false), hashed_(hashed) {
    if (!hashed_) return;
    for (size_t row = 0; row < items.size(); ++row) add(row);
  }

  // The row of the item `target` names (at `occurrence` of its text), if
  // it is still there.
  std::optional<size_t> find(const Item& target, int occurrence) const {
    // An id settles it: when no row has it, the text is not tried instead.
    if (hasId(target)) {
      if (!hashed_) {
        for (size_t row = 0; row < items_.size(); ++row) {
          if (!removed_[row] && hasId(items_[row]) &&
              items_[row].details->id == target.details->id) {
            return row;
          }
        }
        return std::nullopt;
      }
      auto found = byId_.find(target.details->id);
      // remove() leaves the maps as they are, so a hit may be a row already marked.
      if (found == byId_.end() || removed_[found->second]) return std::nullopt;
      return found->second;
    }
    const std::vector<size_t> rows = rowsOf(target.text);
    if (rows.empty()) return std::nullopt;
    const auto at = static_cast<size_t>(std::max(occurrence, 0));
    // An equal item at the noted occurrence comes first, then an equal one elsewhere, then the
    // nearest occurrence of the text. With rows 2 and 5, neither equal, occurrence 3 is cut to
    // index 1 and gives row 5.
    if (at < rows.size() && items_[rows[at]] == target) return rows[at];
    for (size_t row : rows) {
      if (items_[row] == target) return row;
    }
    return rows[std::min(at, rows.size() - 1)];
  }

  // The occurrence of item `row` among the items of its text.
  int occurrence(size_t row) const {
    const std::vector<size_t> rows = rowsOf(items_[row].text);
    // Needs the rows in ascending order: among rows 1, 4 and 7, row 4 is occurrence 1.
    return static_cast<int>(std::ranges::lower_bound(rows, row) - rows.begin());
  }

  void append(Item item) {
    items_.push_back(std::move(item));
    removed_.push_back(false);
    add(items_.size() - 1);
  }
  void replace(size_t row, Item item) {
    // drop() reads the old id and text to find the map entries, so it runs before the item is
    // overwritten, and add() after.
    drop(row);
    items_[row] = std::move(item);
    add(row);
  }
  void remove(size_t row) { removed_[row] = true; }
  // Erases the rows removed.
  void finish() {
    size_t row = 0;
    // The counter is captured by reference, so it keeps its place even if the predicate is copied.
    // Flags and maps hold the old row numbers afterwards, so the index is finished with.
    std::erase_if(items_, [&](const Item&) { return removed_[row++]; });
  }

 private:
  // The rows not removed whose item has `text`, in order.
  std::vector<size_t> rowsOf(const std::string& text) const {
    std::vector<size_t> rows;
    if (!hashed_) {
      for (size_t row = 0; row < items_.size(); ++row) {
        if (!removed_[row] && items_[row].text == text) rows.push_back(row);
      }
      return rows;
    }
    auto found = byText_.find(text);
    if (found == byText_.end()) return rows;
    for (size_t row : found->second) {
      if (!removed_[row]) rows.push_back(row);
    }
    return rows;
  }
  void add(size_t row) {
    if (!hashed_) return;
    const Item& item = items_[row];
    if (hasId(item)) byId_.insert_or_assign(item.details->id, row);
    std::vector<size_t>& rows = byText_[item.text];
    // A replaced row can come back below others, so it is inserted in order: 3 goes between 1 and
    // 6.
    rows.insert(std::ranges::upper_bound(rows, row), row);
  }
  void drop(size_t row) {
    if (!hashed_) return;
    const Item& item = items_[row];
    if (hasId(item)) byId_.erase(item.details->id);
    std::erase(byText_[item.text], row);
  }

  std::vector<Item>& items_;
  std::vector<bool> removed_;
  const bool hashed_;
  std::unordered_map<std::string, size_t> byId_;
  std::unordered_map<std::string, std::vector<size_t>> byText_;
};

// Moves each field of `now` that still holds `from`'s value to `to`'s,
// where `from` and `to` differ.
template <class T, class... Fields>
void carryFields(T& now, const T& from, const T& to, Fields... fields) {
  auto carry = [&](auto field) {
    // With a change from 1 to 3, a value still at 1 becomes 3, but one that has since become 2
    // stays 2.
    if (from.*field != to.*field && now.*field == from.*field) now.*field = to.*field;
  };
  (carry(fields), ...);
}

Item carried(const Item& now, const Item& from, const Item& to) {
  Item next = now;
  carryFields(next, from, to, &Item::title, &Item::text, &Item::quantity, &Item::checked);
  // The id is not among the fields carried, so the item keeps its own. Where one side has no
  // details they are taken or dropped whole, and only if the item's still equal the change's
  // starting ones.
  if (from.details && to.details && next.details) {
    carryFields(*next.details, *from.details, *to.details, &ItemDetails::quantity,
                &ItemDetails::note, &ItemDetails::unitId, &ItemDetails::foodId,
                &ItemDetails::labelId, &ItemDetails::position);
  } else if (from.details != to.details && next.details == from.details) {
    next.details = to.details;
  }
  return next;
}

}  // namespace

ItemChange changeOf(const std::vector<Item>& items, size_t row, std::optional<Item> after) {
  auto occurrences = [&](const std::string& text) {
    return static_cast<int>(std::count_if(items.begin(), items.begin() + static_cast<long>(row),
                                          [&](const Item& i) { return i.text == text; }));
  };
  // Counted before `after` is moved from below; only rows above `row` count, for the old text and
  // the new.
  const int afterAt = after ? occurrences(after->text) : 0;
  return ItemChange{.before = items[row],
                    .after = std::move(after),
                    .beforeAt = occurrences(items[row].text),
                    .afterAt = afterAt};
}

ItemChanges removalsOf(const std::vector<Item>& items,
                       const std::function<bool(const Item&)>& which) {
  ItemChanges changes;
  std::unordered_map<std::string_view, int> seen;
  for (const Item& item : items) {
    // Kept items count too: in Milk, Eggs, Milk, removing only the last gives beforeAt 1. The keys
    // are views into the items' texts, so the list must not change during the loop.
    const int at = seen[item.text]++;
    if (which(item)) changes.push_back(ItemChange{.before = item, .beforeAt = at});
  }
  return changes;
}

ItemChange additionOf(const std::vector<Item>& items, const Item& item) {
  return ItemChange{.before = std::nullopt,
                    .after = item,
                    .afterAt = static_cast<int>(std::ranges::count(items, item.text, &Item::text))};
}

ItemChanges inverseOf(const ItemChanges& changes) {
  ItemChanges inverse;
  inverse.reserve(changes.size());
  // Backwards, because a later change may build on an earlier one.
  for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
    inverse.push_back(ItemChange{
        .before = c->after, .after = c->before, .beforeAt = c->afterAt, .afterAt = c->beforeAt});
  }
  return inverse;
}

ItemChanges applyChanges(std::vector<Item>& items, const ItemChanges& changes) {
  ItemChanges done;
  // Up to eight changes scan the rows; from nine on, the maps are built.
  ItemIndex index(items, changes.size() > 8);
  for (const ItemChange& change : changes) {
    if (!change.before && change.after) {
      // An item whose id is already in the list is not added twice.
      if (hasId(*change.after) && index.find(*change.after, 0)) continue;
      index.append(*change.after);
      done.push_back(
          ItemChange{.after = change.after, .afterAt = index.occurrence(items.size() - 1)});
      continue;
    }
    if (!change.before) continue;
    auto row = index.find(*change.before, change.beforeAt);
    if (!row) continue;
    // Takes the item as found, not as recorded, so that the inverse brings back later edits too.
    // Its occurrence is read before the row is removed or replaced.
    ItemChange made{.before = items[*row], .beforeAt = index.occurrence(*row)};
    if (!change.after) {
      index.remove(*row);
      done.push_back(std::move(made));
      continue;
    }
    Item next = carried(items[*row], *change.before, *change.after);
    // A change that alters nothing is left out of the result.
    if (next == items[*row]) continue;
    index.replace(*row, next);
    made.after = std::move(next);
    made.afterAt = index.occurrence(*row);
    done.push_back(std::move(made));
  }
  index.finish();
  return done;
}

void ItemHistory::record(ItemChanges changes) {
  if (changes.empty()) return;
  // When full, the oldest step makes room.
  if (undo_.size() == kDepth) undo_.erase(undo_.begin());
  undo_.push_back(std::move(changes));
  redo_.clear();
}

// True means a step was taken off, even if its items were gone and no row moved; `changed` tells
// the two apart.
bool ItemHistory::undo(std::vector<Item>& items, bool* changed) {
  if (undo_.empty()) return false;
  ItemChanges done = applyChanges(items, inverseOf(undo_.back()));
  undo_.pop_back();
  if (changed) *changed = !done.empty();
  // What was done ran backwards, so it is inverted to lie in redo_ in the forward direction.
  if (!done.empty()) redo_.push_back(inverseOf(done));
  return true;
}

bool ItemHistory::redo(std::vector<Item>& items, bool* changed) {
  if (redo_.empty()) return false;
  ItemChanges done = applyChanges(items, redo_.back());
  redo_.pop_back();
  if (changed) *changed = !done.empty();
  if (!done.empty()) {
    if (undo_.size() == kDepth) undo_.erase(undo_.begin());
    // Pushed directly, since record() would clear the steps still left to redo.
    undo_.push_back(std::move(done));
  }
  return true;
}

}  // namespace cartly
