// An item's display text as a current Mealie server writes it from the
// item's structure, so that an edit shows at once the way the server will
// show it after the next synchronisation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lists/records.h"
#include "sync/client.h"

namespace cartly {

// `quantity` as Mealie writes it: a decimal of at most three places when
// `decimal` ("1.5"), otherwise a fraction of denominator at most 32 in
// superscript and subscript digits, mixed above one ("1 ³/₄", "½" as "¹/₂").
std::string quantityText(double quantity, bool decimal);

// How a server version writes an item's display. Before v3 a quantity of 1
// without food or unit is left out; v3 shows every quantity but 0.
enum class DisplayRules { kBeforeV3, kV3 };
// The rules of the server that says `version` ("v3.1.0"); a version that
// names no number (a build from source) is taken as before v3.
DisplayRules displayRulesOf(std::string_view version);

// Mealie's display of an item with `details`: "[quantity] [unit] [food]
// [note]" for an item with a food or unit, "[quantity] [note]" otherwise; a
// quantity of 0 is left out, and (before v3) so is a quantity of 1 without
// food or unit. Names are plural above 1 (a food's also at 0), a unit's
// abbreviation in place of its name when it says so. None when the item
// names a unit or food the catalog doesn't hold.
std::optional<std::string> displayText(const ItemDetails& details, const Catalog& catalog,
                                       DisplayRules rules = DisplayRules::kBeforeV3);

// The name of label `id` in `catalog`; none when it isn't there.
std::optional<std::string> labelName(const Catalog& catalog, const std::string& id);

}  // namespace cartly
