/*
 * Turns JSON pages of units, foods and labels into catalog entries. The three parsers share one
 * template, which walks the objects of a page, gathers the known members into a CatalogFields and
 * leaves it to the parser's lambda to pick those its entry type has. A page's ids also cover the
 * objects left out of its entries, so the two lists can differ in length.
 */
#include "net/catalog_wire.h"

#include <utility>

#include "net/mealie_ids.h"
#include "net/page_reader.h"

namespace cartly {

using wire::textValue;

namespace {

// The members of a unit, food or label that the catalog keeps.
struct CatalogFields {
  // Made anew for each object, so a member that is absent keeps the default given here and nothing
  // carries over from the object before.
  std::string id, name, pluralName, abbreviation, pluralAbbreviation, labelId;
  bool useAbbreviation = false;
  bool fraction = true;
};

template <typename Entry, typename Make>
Result<CatalogPage<Entry>> parseCatalogPage(std::string_view body, Make make) {
  CatalogPage<Entry> page;
  Status walked = wire::walkPage(body, page, [&](auto& object) -> Status {
    CatalogFields f;
    // One forward pass that branches on the key, so the members may come in any order; unknown
    // ones are skipped.
    for (auto member : object) {
      std::string_view k;
      if (auto e = member.unescaped_key().get(k); e) return fail(wire::jsonError(e));
      simdjson::ondemand::value value = member.value();
      if (k == "id") {
        f.id = textValue(value);
      } else if (k == "name") {
        f.name = textValue(value);
      } else if (k == "pluralName") {
        f.pluralName = textValue(value);
      } else if (k == "abbreviation") {
        f.abbreviation = textValue(value);
      } else if (k == "pluralAbbreviation") {
        f.pluralAbbreviation = textValue(value);
      } else if (k == "labelId") {
        f.labelId = textValue(value);
      } else if (k == "useAbbreviation") {
        // Null or another type counts as the default, even when an earlier duplicate of the key
        // held a proper boolean.
        if (value.get_bool().get(f.useAbbreviation) != simdjson::SUCCESS) {
          f.useAbbreviation = false;
        }
      } else if (k == "fraction") {
        if (value.get_bool().get(f.fraction) != simdjson::SUCCESS) f.fraction = true;
      }
    }
    // Copied before the move below empties `f`; an object without an id adds an empty string.
    page.ids.push_back(f.id);
    // Only ids that can go back to the server in an item are offered.
    if (isUuid(f.id) && !f.name.empty()) page.entries.push_back(make(std::move(f)));
    return {};
  });
  // An error anywhere in the walk discards the entries gathered so far.
  if (!walked) return fail(walked.error());
  return page;
}

}  // namespace

Result<CatalogPage<CatalogUnit>> parseUnitPage(std::string_view body) {
  return parseCatalogPage<CatalogUnit>(body, [](CatalogFields f) {
    return CatalogUnit{.id = std::move(f.id),
                       .name = std::move(f.name),
                       .pluralName = std::move(f.pluralName),
                       .abbreviation = std::move(f.abbreviation),
                       .pluralAbbreviation = std::move(f.pluralAbbreviation),
                       .useAbbreviation = f.useAbbreviation,
                       .fraction = f.fraction};
  });
}

Result<CatalogPage<CatalogFood>> parseFoodPage(std::string_view body) {
  return parseCatalogPage<CatalogFood>(body, [](CatalogFields f) {
    // An unusable label id is blanked, but the food itself stays.
    return CatalogFood{.id = std::move(f.id),
                       .name = std::move(f.name),
                       .pluralName = std::move(f.pluralName),
                       .labelId = isUuid(f.labelId) ? std::move(f.labelId) : std::string()};
  });
}

Result<CatalogPage<CatalogLabel>> parseLabelPage(std::string_view body) {
  return parseCatalogPage<CatalogLabel>(body, [](CatalogFields f) {
    return CatalogLabel{.id = std::move(f.id), .name = std::move(f.name)};
  });
}

}  // namespace cartly
