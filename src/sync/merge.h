// The three-way merge of one list: applies what the user changed between
// `original` (the server's copy the edit started from) and `local` (the
// user's list) to `upstream` (the server's current copy).
#pragma once

#include "lists/lists.h"

namespace cartly {

// Lists of a 0.5 server (no item has details): items are matched by text,
// byte for byte. The user's additions (whole items, in the user's order) come
// first, followed by upstream's items in upstream's order less the texts the
// user removed, with the user's ticks and unticks applied.
//
// Lists of a current server (some item has details): items are matched by
// their id, and an item without one by its text. Upstream's items come in
// upstream's order less those the user removed, each with the fields the user
// changed (title, text, quantity, tick, and the details' quantity, note, unit,
// food, label and position) taken over and every other field upstream's; an
// upstream item new since `original` that carries the id of one of the user's
// additions is that addition, already created, and is merged with it rather
// than repeated. The user's other additions follow, in the user's order.
//
// `mayHaveLanded` says this change may already be on the server (it was
// being sent when the program stopped, or its sending failed without an
// answer): a 0.5 addition whose text upstream holds already is that
// addition, and is not added again. Ticks and removals come out the same
// whether or not they landed before, and current-server items are matched
// by their ids anyway.
//
// Name, group and ID are upstream's. Pure; cannot fail; not sorted.
List merge(const List& local, const List& original, const List& upstream,
           bool mayHaveLanded = false);

}  // namespace cartly
