// The list form of the current Mealie API: list summaries (alone and as the
// summaries pages give them), whole lists with their items, and the engine's
// list made of them. Pure functions.
//
// A list's engine ID is derived from its UUID (listIdFromUuid, mealie_ids.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "lists/lists.h"
#include "net/page_walk.h"
#include "sync/client.h"

namespace cartly {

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

// A page of list summaries, read without building the whole document (the
// summaries are read on every synchronisation). A summary whose id, name or
// stamps are of the wrong kind is not taken but named in `skipped`.
struct SummaryPage : PageCounts {
  std::vector<ListSummary> summaries;
  std::vector<SkippedList> skipped{};
};
Result<SummaryPage> parseSummaryPage(std::string_view body);

// Fails when two summaries derive the same ID, naming both.
Status checkDistinctIds(const std::vector<ListSummary>& summaries);

// The names `summary` gives the recipes `recipeIds`, in that order, each
// once; a recipe the list doesn't name is left out.
std::vector<std::string> recipesNamed(const ListSummary& summary,
                                      const std::vector<std::string>& recipeIds);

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

}  // namespace cartly
