// The identity a new item of a current server's list is given before the
// store queues it, so that undo finds it by its id.
#pragma once

#include <algorithm>

#include "lists/lists.h"

namespace cartly {

// TODO: the store's own (sync/identity.h) once it is in; the same rule.
// An item without details, in a list of a current server, gets a new id and
// the place after the list's last item, as Mealie places a new one.
inline void giveNewItemIdentity(const List& list, Item& item) {
  if (!list.details || item.details) return;
  double last = -1;
  for (const Item& other : list.items) {
    if (other.details) last = std::max(last, other.details->position);
  }
  item.details = ItemDetails{.id = newUuid(), .position = last + 1};
}

}  // namespace cartly
