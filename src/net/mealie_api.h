// The wire forms of the current Mealie API (v1 and later) in one include,
// for callers that use several of them. Each has its own header:
//   mealie_ids.h      UUIDs and the list IDs derived from them
//   list_wire.h       list summaries, whole lists, the summaries pages
//   item_wire.h       items, the items query's pages
//   catalog_wire.h    units, foods and labels
//   leading_amount.h  the amount an item's text starts with
//   update_plan.h     the item operations a save sends
//   page_walk.h       paged answers and the walk over their pages
#pragma once

#include "net/catalog_wire.h"
#include "net/item_wire.h"
#include "net/leading_amount.h"
#include "net/list_wire.h"
#include "net/mealie_ids.h"
#include "net/page_walk.h"
#include "net/update_plan.h"
