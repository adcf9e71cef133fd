// The form of a queue entry's file (see app_storage_db.h).
#include "storage/app_storage/app_storage_files.h"

#include <nlohmann/json.hpp>

namespace cartly {

// Builds the text by hand so that the members come in a fixed order. Without `sending`, keys a and
// b give {"cache":"a","original":"b"}; the flag is written only when true, and parseQueueEntry
// then leaves its default in place.
std::string queueEntryJson(const std::string& cacheKey, const std::string& originalKey,
                           bool sending) {
  std::string out = "{\"cache\":";
  appendJsonString(out, cacheKey);
  out += ",\"original\":";
  appendJsonString(out, originalKey);
  if (sending) out += ",\"sending\":true";
  out += '}';
  return out;
}

Result<QueueEntry> parseQueueEntry(std::string_view text) {
  // With exceptions off, bad input comes back as a discarded value, which must be tested before
  // anything else.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail(Error("invalid JSON"));
  if (!doc.is_object()) return fail(Error("queue entry is not a JSON object"));
  QueueEntry entry;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (key == "sending" && value.is_boolean()) {
      entry.sending = value.get<bool>();
      continue;
    }
    // Applies to unknown members too: a text under another key is ignored, but a number there
    // fails the whole entry.
    if (!value.is_string()) return fail(errorf("queue entry member {:?} is not a text", key));
    if (key == "cache") entry.cache = value.get<std::string>();
    if (key == "original") entry.original = value.get<std::string>();
  }
  return entry;
}

}  // namespace cartly
