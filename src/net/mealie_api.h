// The wire forms of the current Mealie API (v1 and later): list summaries,
// lists with their items, and the item operations that turn the server's items
// into a merged list. Pure functions; no I/O.
//
// Identity: a list's engine ID is derived from its UUID (listIdFromUuid); an
// item is identified by its text, which is the server's "display" (or its
// "note" when the display is empty).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "lists/lists.h"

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
};

// Decodes one summary; fails on a missing or malformed id or name.
Result<ListSummary> parseSummary(const nlohmann::json& j);

// A page of list summaries, read without building the whole document (the
// summaries are read on every synchronisation).
struct SummaryPage {
  std::vector<ListSummary> summaries;
  int64_t page = 1;
  int64_t totalPages = 1;
};
Result<SummaryPage> parseSummaryPage(std::string_view body);

// A page of the items query, each item in the engine's form (as toItem) with
// its list and position; read without building the whole document.
struct ListedItem {
  std::string listId;
  double position = 0;
  Item item;
};
struct ItemPage {
  std::vector<ListedItem> items;
  int64_t page = 1;
  int64_t totalPages = 1;
};
Result<ItemPage> parseItemPage(std::string_view body);

// A server quantity as the engine's: rounded, and held within +-kMaxDerivedId
// (0 when it is not a number).
int64_t roundQuantity(double quantity);

// Fails when two summaries derive the same ID, naming both.
Status checkDistinctIds(const std::vector<ListSummary>& summaries);

// The text the engine shows for a server item: its display, else its note.
std::string itemText(const nlohmann::json& item);

// The engine's form of a server item: Text as itemText, Quantity the rounded
// quantity, Checked as is, Title the label's name (or empty).
Item toItem(const nlohmann::json& item);

// Server items in list order: by "position", ties kept in the given order.
void sortByPosition(std::vector<nlohmann::json>& items);

// Decodes a whole list ({"id","name",...,"listItems":[...]}): the summary and
// its items sorted by position.
struct FullList {
  ListSummary summary;
  std::vector<nlohmann::json> items;
};
Result<FullList> parseFullList(std::string_view body);

// The engine's list for a server list and its items (in order).
List toList(const ListSummary& summary, const std::vector<nlohmann::json>& items);

// The item operations that make the server's `current` items match `target`.
// Items are matched by text (the first unused server item with the same text,
// preferring one whose checked state already matches):
//  - a matched item whose checked state differs is updated with the whole
//    server item, only "checked" changed (updates are full replacements);
//  - a target item without a match is created as a plain note item
//    (note and display = its text, quantity 1, not a food);
//  - a server item no target item matched is deleted.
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
