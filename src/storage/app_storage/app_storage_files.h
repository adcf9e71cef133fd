// The on-disk forms that the app-storage database's files share, for its own
// sources only (see app_storage_db.h for the layout).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "lists/lists.h"
#include "storage/app_storage/uri_storage.h"

namespace cartly {

// The queue's directory in the home, beside those of the two collections.
inline constexpr std::string_view kQueue = "queue";
// Temporaries of writes in progress live in the home under this prefix: never
// in a collection directory, so no listing or index sees them.
inline constexpr std::string_view kTempPrefix = ".tmp-";

// Where unusable queue entries are moved, beside the queue.
inline constexpr std::string_view kDamaged = "damaged";
// The files of a change set aside, in its folder under kDamaged: the queue
// entry as it was, the reason, and the copies of its lists (named by their
// collection, "cache" and "original").
inline constexpr std::string_view kAsideEntry = "entry";
inline constexpr std::string_view kAsideWhy = "why";
// A new collection C is written to kStagePrefix + C and the one it replaces
// waits under kOldPrefix + C until it is removed, both in the home.
inline constexpr std::string_view kStagePrefix = ".stage-";
inline constexpr std::string_view kOldPrefix = ".old-";

// The text of a child that could not be addressed, for messages.
std::string location(const Uri& dir, std::string_view name);

// {"cache":"<cache key>","original":"<original key>"}, keys escaped as JSON
// texts, and ,"sending":true before the brace once a walk has handed the
// entry out to be sent.
std::string queueEntryJson(const std::string& cacheKey, const std::string& originalKey,
                           bool sending = false);

// A queue entry read back; a member that is absent or null stays empty.
struct QueueEntry {
  std::string cache;
  std::string original;
  bool sending = false;
};
// Fails when `text` is not a JSON object or a member is neither a text nor null.
Result<QueueEntry> parseQueueEntry(std::string_view text);

// Whether the file name is a shortened one (see app_storage_db.h), whose list
// name must be read from the file.
bool isShortenedFileName(std::string_view fileName);

// Fails, naming the list and the field, when the list's JSON form would not
// read back as the list: a text of the list or of its details that is not
// valid UTF-8 (it would read back with U+FFFD in its place), a detail number
// that is not finite (written as null), or an item's server copy that is not
// one JSON object (embedded as it is, it would spoil the file).
Status checkStorable(const List& list);

// The whole file: "error accessing URI %v: %w" or "error reading object %v: %w".
Result<std::string> readFile(const Uri& file, FileSystem& fs);

// Removes the file, or the directory with everything in it.
Status removeTree(const Uri& uri, FileSystem& fs);

// Brings the collection directory `dir` (named `collection` in `home`) back to
// one whole version after a Replace was cut short: a finished stage whose old
// directory was moved away is moved in; any other stage, and the old
// directory, are removed.
Status recoverSwap(const Uri& home, const Uri& dir, std::string_view collection, FileSystem& fs);

}  // namespace cartly
