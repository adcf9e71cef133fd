// The three-way merge of one list: applies what the user changed between
// `original` (the server's copy the edit started from) and `local` (the
// user's list) to `upstream` (the server's current copy).
#pragma once

#include "lists/lists.h"

namespace cartly {

// Items are matched by Text, byte for byte. The user's additions (whole items,
// in the user's order) come first, followed by upstream's items in upstream's
// order less the texts the user removed, with the user's ticks and unticks
// applied. Name, group and ID are upstream's. Pure; cannot fail; not sorted.
List merge(const List& local, const List& original, const List& upstream);

}  // namespace cartly
