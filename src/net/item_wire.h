// The item form of the current Mealie API: a server item in the engine's
// form, the text it shows, and the items query's pages. Pure functions.
//
// An item read from the server carries its id and structure (ItemDetails),
// and the text the engine shows is the server's "display" (or its "note"
// when the display is empty).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "lists/lists.h"
#include "net/page_walk.h"

namespace cartly {

// A server quantity as the engine's: rounded, and held within +-kMaxDerivedId
// (0 when it is not a number).
int64_t roundQuantity(double quantity);

// The text the engine shows for a server item: its display, else its note.
std::string itemText(const nlohmann::json& item);

// The engine's form of a server item: Text as itemText, Quantity the rounded
// quantity, Checked as is, Title the label's name (or empty), and details
// with the item's id, structure and stamp.
Item toItem(const nlohmann::json& item);

// The "recipeId" of each of a server item's "recipeReferences".
std::vector<std::string> recipeIdsOf(const nlohmann::json& item);

// Server items in list order: by "position", ties kept in the given order.
void sortByPosition(std::vector<nlohmann::json>& items);

// Why server item `item` can't be taken: a member the engine reads holding a
// value of the wrong kind (null counts as absent), named with `number`, the
// item's place in its list from 1; nothing when it can be.
std::optional<std::string> itemFault(const nlohmann::json& item, size_t number);

// A page of the items query, each item in the engine's form (as toItem, its
// details' "server" the item's object minified) with its list and position;
// read without building the whole document.
struct ListedItem {
  std::string listId;
  double position = 0;
  Item item;
  // The "recipeId" of each of its "recipeReferences": the page names no
  // recipe, its list's summary does (see recipesNamed).
  std::vector<std::string> recipeIds;
  // Why the item can't be taken (a member of the wrong kind, e.g.
  // "quantity" is "lots", not a number), or empty. Such an item is its
  // list's fault, not the page's.
  std::string fault{};
};
// A page of the items query. An item without a text "shoppingListId" fails
// the page: it belongs to no list that could be left out instead.
struct ItemPage : PageCounts {
  std::vector<ListedItem> items;
};
Result<ItemPage> parseItemPage(std::string_view body);

}  // namespace cartly
