// The identity a list or item of a current Mealie server is given here, before
// the server has seen it: a new list's marker and a new item's id and
// position. A creation sent twice finds what the first one made by them.
// Pure functions apart from giveIdentity, which reads the database it is
// handed; safe from any thread.
#pragma once

#include <functional>

#include "lists/lists.h"
#include "sync/db.h"

namespace cartly {

// The details of an item placed after position `last`, with a fresh id.
ItemDetails newItemDetails(double last);

// The highest position among `list`'s items that have details; -1 when none.
double lastItemPosition(const List& list);

// An item without details, in a list of a current server (one with details),
// gets a fresh id and the position after `list`'s last item, as Mealie places
// a new one. Anything else is left as it is. `item` may be one of `list`'s.
void giveNewItemIdentity(const List& list, Item& item);

// Gives a list about to be stored, and each item in it without details, the
// identity they keep from then on. A new list (no ID) without details gets a
// marker when `fromCurrentServer` says the lists come from a current server
// (asked only then): the one an earlier save of the same new list gave it,
// found in "cache", or a fresh one. An item saved before without details
// keeps the identity that save gave it, found by its text in the stored copy,
// so that a creation doesn't change its id from save to save; the others get
// fresh ids after the list's last item. A list without details after that is
// a 0.5 server's and is left as it is.
void giveIdentity(List& list, Db& db, const std::function<bool()>& fromCurrentServer);

}  // namespace cartly
