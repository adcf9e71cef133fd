#include "sync/identity.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace cartly {

ItemDetails newItemDetails(double last) {
  return ItemDetails{.id = newUuid(), .position = last + 1};
}

double lastItemPosition(const List& list) {
  double last = -1;
  for (const Item& item : list.items) {
    if (item.details) last = std::max(last, item.details->position);
  }
  return last;
}

void giveNewItemIdentity(const List& list, Item& item) {
  if (!list.details || item.details) return;
  item.details = newItemDetails(lastItemPosition(list));
}

void giveIdentity(List& list, Db& db, const std::function<bool()>& fromCurrentServer) {
  if (!list.details) {
    if (list.id >= 0 || !fromCurrentServer()) return;
    // A new list saved again from a copy that predates its first save keeps
    // the marker that save gave it: another marker would be another list.
    std::string marker;
    (void)db.lists(Collection::kCache, [&](const List& l) {
      if (marker.empty() && l.name == list.name && l.id < 0 && l.details &&
          l.details->uuid.empty()) {
        marker = l.details->marker;
      }
    });
    list.details = ListDetails{.marker = marker.empty() ? newUuid() : std::move(marker)};
  }
  std::unordered_multimap<std::string, ItemDetails> given;
  if (auto stored = db.get(Collection::kCache, listKey(list)); stored) {
    for (Item& item : stored->items) {
      if (item.details) given.emplace(item.text, std::move(*item.details));
    }
  }
  std::unordered_set<std::string> taken;
  for (const Item& item : list.items) {
    if (item.details) taken.insert(item.details->id);
  }
  // Measured once, before any item is given its details here: the new items
  // go after the items that came with theirs, in the order they stand.
  double last = lastItemPosition(list);
  for (Item& item : list.items) {
    if (item.details) continue;
    auto [first, end] = given.equal_range(item.text);
    for (auto it = first; it != end && !item.details; ++it) {
      if (taken.insert(it->second.id).second) item.details = it->second;
    }
    if (!item.details) {
      item.details = newItemDetails(last);
      last = item.details->position;
    }
  }
}

}  // namespace cartly
