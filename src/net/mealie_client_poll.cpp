// MealieClient's light poll: the lists whose stamps moved since the newest
// one this client has seen.

#include "net/mealie_client.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/log.h"

namespace cartly {
namespace {

// Whether stamp `a` is older than `b`. Both are ISO 8601 times as one
// server writes them, whose fraction of a second is left out when it is
// zero; an empty stamp is older than any other.
bool stampBefore(std::string_view a, std::string_view b) {
  constexpr size_t kSeconds = 19;  // "YYYY-MM-DDTHH:MM:SS"
  if (int c = a.substr(0, kSeconds).compare(b.substr(0, kSeconds)); c != 0) return c < 0;
  auto fraction = [](std::string_view s) {
    std::string digits;
    if (s.size() > kSeconds && s[kSeconds] == '.') {
      for (size_t i = kSeconds + 1; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
           ++i) {
        digits.push_back(s[i]);
      }
    }
    digits.resize(std::max<size_t>(digits.size(), 9), '0');
    return digits;
  };
  return fraction(a) < fraction(b);
}

// Whether `err` is the server's refusal of the request's query as sent: a
// 400 (Mealie's answer to a filter or an order it can't take) or a 422.
bool refusedQuery(const Error& err) {
  auto status = httpStatusOf(err);
  return status && (*status == 400 || meaningOfStatus(*status) == StatusMeaning::kNeverTaken);
}

}  // namespace

Result<std::optional<std::vector<List>>> MealieClient::changedLists() {
  std::optional<std::string> settled = paths_.settledBase();
  if (!paths_.stampsCoverItems() || !settled) return std::optional<std::vector<List>>();
  const std::string base = std::move(*settled);
  std::string since;
  {
    MutexLock lock(mu_);
    for (const auto& [id, known] : known_) {
      if (stampBefore(since, known.updatedAt)) since = known.updatedAt;
    }
  }
  // The stamp's column is "update_at" on every version (Mealie's own name
  // for it, which it reads "updateAt" as); v2 and later also answer to
  // "updatedAt", but that is a synonym of the column, and a v3 that takes
  // only the columns its models mark filterable refuses it.
  std::string filter;
  if (!since.empty() && !pollFilterRefused_.load()) {
    filter = fmt::format("updateAt > \"{}\"", since);
  }
  auto read = readSummaries(base, filter);
  if (!read && !filter.empty() && refusedQuery(read.error())) {
    // A server that takes no filter at all still answers the summaries: the
    // poll reads them all from now on, and each list's own stamp tells what
    // moved.
    if (!pollFilterRefused_.exchange(true)) {
      logf("the server refused the live poll's filter ({}): reading every list's summary instead",
           read.error().message());
    }
    read = readSummaries(base);
  }
  if (!read) return fail(errorf("getting the shopping lists that changed: {}", read.error()));

  std::vector<List> changed;
  for (const ListSummary& s : read->lists) {
    if (s.name.empty()) continue;  // the next full read says why it is left out
    {
      MutexLock lock(mu_);
      if (auto it = known_.find(s.id); it != known_.end() && it->second.uuid == s.uuid &&
                                       !s.updatedAt.empty() &&
                                       it->second.updatedAt == s.updatedAt) {
        continue;
      }
    }
    auto list = fetchList(s.uuid);
    if (!list) {
      // Gone since the summaries, or a list the next full read leaves out.
      if (answeredNotFound(list.error()) || detailOf<UnreadableList>(list.error()) != nullptr) {
        continue;
      }
      return fail(errorf("getting the shopping lists that changed: {}", list.error()));
    }
    List out = toList(list->summary, list->items);
    out.id = s.id;
    MutexLock lock(mu_);
    auto& known = known_[s.id];
    if (!known.uuid.empty() && known.uuid != s.uuid) continue;  // a full read sorts this out
    known = Known{s.uuid, list->summary.updatedAt, out, {}, false};
    changed.push_back(std::move(out));
  }
  return std::optional(std::move(changed));
}

}  // namespace cartly
