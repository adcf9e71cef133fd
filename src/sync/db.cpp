/*
 * Backs the list database contract with the pieces its implementations can share: collection
 * names, the text form of set-aside times, putting a kept change back, and the not-found error.
 * Nothing here holds state; the database is reached only through the Db passed in.
 */
#include "sync/db.h"

#include <cstdio>
#include <ctime>

namespace cartly {

std::string_view collectionName(Collection collection) {
  switch (collection) {
    case Collection::kCache:
      return "cache";
    case Collection::kOriginal:
      return "original";
  }
  return "unknown";
}

std::string setAsideTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::optional<std::chrono::system_clock::time_point> parseSetAsideTime(std::string_view text) {
  if (text.size() != 20) return std::nullopt;
  // sscanf needs a terminated string, which a string_view doesn't promise.
  const std::string whole(text);
  std::tm utc{};
  char zone = 0;
  int read = std::sscanf(whole.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &utc.tm_year, &utc.tm_mon,
                         &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &zone);
  if (read != 7 || zone != 'Z') return std::nullopt;
  // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  const std::time_t t = timegm(&utc);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

// Both stores come first because the queue entry is made of the keys they return; if either fails,
// nothing is queued.
Status requeueKept(Db& db, const std::optional<List>& cache, const std::optional<List>& original) {
  if (!cache || !original) return fail(Error(std::string(kNothingKeptMessage)));
  CARTLY_ASSIGN_OR_RETURN(std::string cacheKey, db.store(Collection::kCache, *cache));
  CARTLY_ASSIGN_OR_RETURN(std::string originalKey, db.store(Collection::kOriginal, *original));
  return db.queue(cacheKey, originalKey);
}

Error notFoundError(std::string cacheName, std::string listName) {
  auto detail = std::make_shared<NotFound>();
  detail->cacheName = std::move(cacheName);
  detail->listName = std::move(listName);
  // Reads the names from the detail, since the parameters were moved from above.
  std::string message = fmt::format("list {} not found in {}", detail->listName, detail->cacheName);
  return Error(std::move(message), std::move(detail));
}

}  // namespace cartly
