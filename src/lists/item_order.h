// The order of a list's items: open items first, each group by a sort key that
// ignores amounts and leading unit words ("2 cups flour" sorts as "FLOUR").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lists/records.h"

namespace cartly {

// The sort key of an item text: upper-cased, without digits, '-', '(', ')',
// '/' and the vulgar fractions, leading spaces dropped, then each unit word
// ("CUP ", "TBSP ", ... in a fixed order) removed once from the front if it
// is there. Computed once per text per process and then read from a cache
// shared by all threads; safe to call from several threads at once.
std::string sortKey(std::string_view text);

// Sorts the items of `list` into item order: open items before ticked ones.
// A list of a current Mealie server (one with details) keeps Mealie's own
// order within each group: by position, items not placed yet (without
// details) last in the order they had. Any other list orders each group by
// sort key in byte order, and items of equal keys by their text with runs of
// digits compared as numbers ("Bulk 9" before "Bulk 10"), then by the text's
// bytes, the title and the quantity; that order is total: the same items come
// out in the same order whatever order they came in. Safe to call from
// several threads at once on different lists.
void sortItems(List& list);

// Moves item `row` of `list`, whose other items are in item order, to its
// place in that order: what sortItems would do, for a list that one change
// (a tick, an edit, an addition at the end) took out of order.
void placeItem(List& list, size_t row);

}  // namespace cartly
