// The wire forms of the current Mealie API (v1 and later): list summaries,
// lists with their items, and the item operations that turn the server's items
// into a merged list. Pure functions; no I/O.
//
// Identity: a list's engine ID is derived from its UUID (listIdFromUuid); an
// item read from the server carries its id and structure (ItemDetails), and
// the text the engine shows is the server's "display" (or its "note" when
// the display is empty). Items without an id are matched by that text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "lists/lists.h"
#include "sync/client.h"

namespace cartly {

// The largest list ID derived from a UUID: IDs pass through doubles in the
// databases, which hold every integer up to 2^53 exactly.
inline constexpr int64_t kMaxDerivedId = (int64_t{1} << 53) - 1;

// Whether `id` is a UUID in its text form (32 hex digits, dashes allowed
// between them). Only such ids are ever put into a URL.
bool isUuid(std::string_view id);

// The engine ID of the list with UUID `uuid`: in [1, kMaxDerivedId], the same
// on every machine, ignoring case and dashes.
int64_t listIdFromUuid(std::string_view uuid);

// One list as the summaries page gives it.
struct ListSummary {
  std::string uuid;
  std::string name;
  // "updatedAt" (v1: "updateAt"), as the server wrote it; empty when absent.
  std::string updatedAt;
  int64_t id = 0;  // listIdFromUuid(uuid)
  std::string createdAt;
  // The client's marker in the list's extras ("cartlyMarker"), if any.
  std::string marker;
  // The list's label ids by their "position" in its "labelSettings".
  std::vector<std::string> labelOrder{};
  // The recipes the list's "recipeReferences" name: recipe id and name.
  std::vector<std::pair<std::string, std::string>> recipeNames{};
};

// The key of a list's extras that holds the marker of a list the client
// created (ListDetails::marker).
inline constexpr const char* kMarkerKey = "cartlyMarker";

// Decodes one summary; fails on a missing or malformed id or name, or a
// member of the wrong type (with an UnreadableList detail).
Result<ListSummary> parseSummary(const nlohmann::json& j);

// What a page of results says of the whole set, besides its entries.
struct PageCounts {
  int64_t page = 1;
  int64_t totalPages = 1;
  // "total": the entries of the whole set; -1 when the page doesn't say.
  int64_t total = -1;
  // "per_page": the entries of a full page; -1 when the page doesn't say.
  int64_t perPage = -1;
  // The id of every object the page holds, taken or not ("" for none), in
  // the order given: to tell a page the server repeats, and to count.
  std::vector<std::string> ids{};
};

// A page of list summaries, read without building the whole document (the
// summaries are read on every synchronisation). A summary whose id, name or
// stamps are of the wrong kind is not taken but named in `skipped`.
struct SummaryPage : PageCounts {
  std::vector<ListSummary> summaries;
  std::vector<SkippedList> skipped{};
};
Result<SummaryPage> parseSummaryPage(std::string_view body);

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

// A server quantity as the engine's: rounded, and held within +-kMaxDerivedId
// (0 when it is not a number).
int64_t roundQuantity(double quantity);

// Fails when two summaries derive the same ID, naming both.
Status checkDistinctIds(const std::vector<ListSummary>& summaries);

// The text the engine shows for a server item: its display, else its note.
std::string itemText(const nlohmann::json& item);

// The engine's form of a server item: Text as itemText, Quantity the rounded
// quantity, Checked as is, Title the label's name (or empty), and details
// with the item's id, structure and stamp.
Item toItem(const nlohmann::json& item);

// The names `summary` gives the recipes `recipeIds`, in that order, each
// once; a recipe the list doesn't name is left out.
std::vector<std::string> recipesNamed(const ListSummary& summary,
                                      const std::vector<std::string>& recipeIds);

// The "recipeId" of each of a server item's "recipeReferences".
std::vector<std::string> recipeIdsOf(const nlohmann::json& item);

// Server items in list order: by "position", ties kept in the given order.
void sortByPosition(std::vector<nlohmann::json>& items);

// Why server item `item` can't be taken: a member the engine reads holding a
// value of the wrong kind (null counts as absent), named with `number`, the
// item's place in its list from 1; nothing when it can be.
std::optional<std::string> itemFault(const nlohmann::json& item, size_t number);

// Decodes a whole list ({"id","name",...,"listItems":[...]}): the summary and
// its items sorted by position. A body that is not a JSON object fails; a
// list the engine can't take (parseSummary, itemFault) fails with an
// UnreadableList detail.
struct FullList {
  ListSummary summary;
  std::vector<nlohmann::json> items;
};
Result<FullList> parseFullList(std::string_view body);

// The engine's list for a server list and its items (in order): the
// summary's label order in its details, each item's recipes named by it.
List toList(const ListSummary& summary, const std::vector<nlohmann::json>& items);

// A leading amount of an item's text, as a user types it or Mealie writes it:
// "2", "1.5", "1/2", "½", "1 ½", "1½", "1 1/2", "1 ³/₄"; `rest` is what
// follows, without the space between. Nothing for a text that doesn't start
// with an amount.
struct LeadingAmount {
  double amount = 0;
  std::string rest;
};
std::optional<LeadingAmount> parseLeadingAmount(std::string_view text);

// The item operations that make the server's `current` items match `target`.
// Target items are matched to server items by their details' id first; those
// without an id by text (the first unused server item with the same text,
// preferring one whose checked state already matches).
//  - A matched item is updated when something the user can change differs:
//    checked, and for an item whose details came from the server, note,
//    quantity, unit, food, label and position. The update is the server's
//    current item with only those fields replaced (updates are full
//    replacements), so all else goes back as the server holds it.
//  - A matched note item (no food, no unit) whose text alone was edited gets
//    the text as its note; when its display started with its quantity, a
//    leading amount of the text is its new quantity (1 without one).
//    A food or unit item's text edit changes nothing.
//  - A target item without a match is created: with its details' id, note,
//    quantity (1 for none), unit, food and label when it has details, as a
//    plain note item of its text otherwise; at the end of the list.
//  - A server item no target item matched is deleted.
// Matched items the target leaves as they are produce nothing.
struct ItemPlan {
  std::vector<nlohmann::json> updates;
  std::vector<nlohmann::json> creates;
  std::vector<std::string> deletes;  // item ids
  bool empty() const { return updates.empty() && creates.empty() && deletes.empty(); }
};
ItemPlan planItems(const std::string& listUuid, const std::vector<nlohmann::json>& current,
                   const std::vector<Item>& target);

}  // namespace cartly
