// Paths by version: which Mealie a server says it is (GET /api/app/about),
// and where that version keeps its shopping lists. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace cartly {

// What GET /api/app/about told of the server.
struct ServerKind {
  enum Api { kOriginal, kGroups, kHouseholds } api = kOriginal;
  // For kHouseholds: the version didn't say, so the group paths are tried
  // when the household ones answer 404.
  bool mayBeGroups = false;
  // Whether list stamps move when items change (v1.8 and later).
  bool stampsCoverItems = true;
  // The version the answer gave, printable characters only; empty when none.
  std::string version;
  // A 200 answer that is not a JSON object (a proxy's or another site's
  // page): neither a current Mealie nor 0.5, which has no such path.
  bool unreadable = false;
};

// The kind of server an about answer describes: v1.* uses the group paths,
// v2 and later the household paths, "nightly", "develop" and other names the
// household paths with the group paths as fallback. Any other status, or a
// JSON object without a text "version", gives the original protocol; a 200
// answer that is not a JSON object is unreadable.
ServerKind serverKindOf(int status, std::string_view body);

// Where a server keeps its shopping lists and what its list stamps cover.
struct MealieApiPaths {
  // ".../api/households/shopping" (v2 and later) or ".../api/groups/shopping"
  // (v1), without a trailing slash.
  std::string base;
  // For servers whose version doesn't tell which they are: the other path,
  // tried when `base` answers 404 on the list summaries. The first summaries
  // read that succeeds settles which of the two the server serves (and
  // empties this) for the client's lifetime; until then nothing is written.
  std::string fallbackBase;
  // Whether a list's "updatedAt" moves when one of its items changes (v1.8
  // and later). When it doesn't, every synchronisation reads every item.
  bool stampsCoverItems = true;
};

// The paths of a current server of `kind` (not kOriginal) whose address,
// without a trailing slash, is `root`.
MealieApiPaths pathsFor(const ServerKind& kind, std::string_view root);

}  // namespace cartly
