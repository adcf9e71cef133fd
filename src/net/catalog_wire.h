// The catalog form of the current Mealie API: a page of units, foods or
// labels in the engine's form. Pure functions.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/page_walk.h"
#include "sync/client.h"

namespace cartly {

// A page of a catalog endpoint (units, foods or labels) in the engine's
// form, read without building the whole document. Entries without a valid
// id or a name are left out.
template <typename Entry>
struct CatalogPage : PageCounts {
  std::vector<Entry> entries;
};
Result<CatalogPage<CatalogUnit>> parseUnitPage(std::string_view body);
Result<CatalogPage<CatalogFood>> parseFoodPage(std::string_view body);
Result<CatalogPage<CatalogLabel>> parseLabelPage(std::string_view body);

}  // namespace cartly
