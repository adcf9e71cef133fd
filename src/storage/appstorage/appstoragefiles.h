// The on-disk forms that the app-storage database's files share, for its own
// sources only (see appstoragedb.h for the layout).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/appstorage/uristorage.h"

namespace cartly {

// The queue's directory in the home, beside those of the two collections.
inline constexpr std::string_view kQueue = "queue";
// Temporaries of writes in progress live in the home under this prefix: never
// in a collection directory, so no listing or index sees them.
inline constexpr std::string_view kTempPrefix = ".tmp-";

// The text of a child that could not be addressed, for messages.
std::string location(const URI& dir, std::string_view name);

// {"cache":"<cache key>","original":"<original key>"}, keys escaped as JSON texts.
std::string queueEntryJson(const std::string& cacheKey, const std::string& originalKey);

// A queue entry read back; a member that is absent or null stays empty.
struct QueueEntry {
  std::string cache;
  std::string original;
};
// Fails when `text` is not a JSON object or a member is neither a text nor null.
Result<QueueEntry> parseQueueEntry(std::string_view text);

}  // namespace cartly
