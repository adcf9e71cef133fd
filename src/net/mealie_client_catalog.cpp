// MealieClient's catalog: the server's units, foods and labels.

#include "net/mealie_client.h"

#include <fmt/format.h>

#include "net/catalog_wire.h"
#include "net/page_walk.h"

namespace cartly {
namespace {

// Pages of the catalog endpoints hold this many entries.
constexpr int64_t kCatalogPerPage = 1000;

// The general template has no body: readCatalogPages builds only for entry types given a
// specialisation below, so a new kind of entry needs its own page parser here.
template <typename Entry>
Result<CatalogPage<Entry>> parseCatalog(std::string_view body);
template <>
Result<CatalogPage<CatalogUnit>> parseCatalog(std::string_view body) {
  return parseUnitPage(body);
}
template <>
Result<CatalogPage<CatalogFood>> parseCatalog(std::string_view body) {
  return parseFoodPage(body);
}
template <>
Result<CatalogPage<CatalogLabel>> parseCatalog(std::string_view body) {
  return parseLabelPage(body);
}

}  // namespace

// Defined in this source file, so only catalog() below can instantiate it. A failed page fails the
// whole call and drops the entries gathered so far.
template <typename Entry>
Result<std::vector<Entry>> MealieClient::readCatalogPages(const std::string& path) {
  // The shopping base is ".../api/households/shopping" or
  // ".../api/groups/shopping"; the catalog lives beside it under ".../api".
  std::string root = base();
  // Cuts at the last "/api/", so a base ending in "/shop/api/groups/shopping" leaves "/shop" and a
  // server under a subpath keeps its prefix. The base must contain "/api/": resize would throw on
  // npos.
  root.resize(root.rfind("/api/"));
  const std::string url = root + path;
  std::vector<Entry> entries;
  CARTLY_RETURN_IF_ERROR(walkPages(
      path,
      [&](int64_t page) {
        return exchange("GET",
                        fmt::format("{}?orderBy=name&orderDirection=asc&page={}&perPage={}", url,
                                    page, kCatalogPerPage),
                        std::nullopt);
      },
      parseCatalog<Entry>,
      [&](CatalogPage<Entry>& page) {
        for (auto& entry : page.entries) entries.push_back(std::move(entry));
      }));
  return entries;
}

// The three walks run in turn and the first failure returns at once, so a caller gets all three
// parts or an error.
Result<Catalog> MealieClient::catalog() {
  Catalog catalog;
  CARTLY_ASSIGN_OR_RETURN(catalog.units, readCatalogPages<CatalogUnit>("/api/units"));
  CARTLY_ASSIGN_OR_RETURN(catalog.foods, readCatalogPages<CatalogFood>("/api/foods"));
  CARTLY_ASSIGN_OR_RETURN(catalog.labels, readCatalogPages<CatalogLabel>("/api/groups/labels"));
  return catalog;
}

}  // namespace cartly
