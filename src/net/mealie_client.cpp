// MealieClient's list index: the summaries read (which settles the server's
// path), one list's read, and the UUID behind an engine ID.

#include "net/mealie_client.h"

#include <cctype>

#include <fmt/format.h>

#include "net/page_walk.h"

namespace cartly {
namespace {

// `text` as a URL's query value: every byte but the unreserved ones
// percent-encoded.
std::string percentEncoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

MealieClient::MealieClient(std::shared_ptr<AuthorizingClient> http, MealieApiPaths paths,
                           std::string username, std::string password,
                           std::chrono::milliseconds requestTimeout)
    : exchange_(std::move(http), std::move(username), std::move(password), requestTimeout),
      paths_(std::move(paths)) {}

Result<MealieClient::Summaries> MealieClient::readSummaries(const std::string& base,
                                                            const std::string& filter) {
  Summaries summaries;
  const std::string query =
      filter.empty() ? std::string() : "&queryFilter=" + percentEncoded(filter);
  CARTLY_RETURN_IF_ERROR(walkPages(
      pathOf(base + "/lists"),
      [&](int64_t page) {
        return exchange("GET", fmt::format("{}/lists?page={}&perPage=-1{}", base, page, query),
                        std::nullopt);
      },
      parseSummaryPage,
      [&](SummaryPage& page) {
        for (auto& s : page.summaries) summaries.lists.push_back(std::move(s));
        for (auto& s : page.skipped) summaries.skipped.push_back(std::move(s));
      }));
  return summaries;
}

Result<MealieClient::Summaries> MealieClient::fetchSummaries() {
  const auto [first, second] = paths_.candidates();
  auto read = readSummaries(first);
  std::optional<std::string> movedTo;
  if (!read && answeredNotFound(read.error()) && !second.empty()) {
    read = readSummaries(second);
    if (read) movedTo = second;
  }
  if (read && !second.empty()) {
    // The list index answered on one of the two: that is where this server
    // keeps its lists, for every call from now on.
    paths_.settle(movedTo);
  }
  if (!read) {
    auto status = httpStatusOf(read.error());
    if (status && (meaningOfStatus(*status) == StatusMeaning::kNotFound ||
                   meaningOfStatus(*status) == StatusMeaning::kNeverTaken)) {
      // The list index itself refused: the path is wrong for this server,
      // which says nothing of any one list. Without the status, no caller
      // takes it for a list that is gone or a change refused for good.
      return fail(Error(fmt::format("getting the shopping lists: {}", read.error().message())));
    }
    return fail(errorf("getting the shopping lists: {}", read.error()));
  }
  Summaries summaries;
  summaries.skipped = std::move(read->skipped);
  summaries.lists.reserve(read->lists.size());
  // The engine keys lists by name; a list without one can't be shown.
  for (auto& s : read->lists) {
    if (!s.name.empty()) {
      summaries.lists.push_back(std::move(s));
    } else {
      summaries.skipped.push_back(
          SkippedList{.id = s.id, .uuid = s.uuid, .name = {}, .reason = "it has no name"});
    }
  }
  CARTLY_RETURN_IF_ERROR(checkDistinctIds(summaries.lists));
  return summaries;
}

Result<FullList> MealieClient::fetchList(const std::string& uuid) {
  CARTLY_ASSIGN_OR_RETURN(HttpResponse r, exchange("GET", base() + "/lists/" + uuid, std::nullopt));
  auto list = parseFullList(r.body);
  if (!list) return fail(errorf("reading shopping list {}: {}", uuid, list.error()));
  return list;
}

Result<std::optional<std::string>> MealieClient::uuidOf(int64_t id) {
  {
    MutexLock lock(mu_);
    if (auto it = known_.find(id); it != known_.end()) return std::optional(it->second.uuid);
  }
  CARTLY_ASSIGN_OR_RETURN(auto read, fetchSummaries());
  for (const auto& s : read.skipped) {
    if (s.id == id) {
      return fail(Error(fmt::format("list {} can't be read: {}", s.uuid, s.reason),
                        std::make_shared<UnreadableList>()));
    }
  }
  MutexLock lock(mu_);
  std::optional<std::string> found;
  for (const auto& s : read.lists) {
    auto& known = known_[s.id];
    if (known.uuid != s.uuid) known = Known{s.uuid, "", {}, {}, false};
    if (s.id == id) found = s.uuid;
  }
  return found;
}

Status MealieClient::settlePaths() {
  if (paths_.settledBase()) return {};
  CARTLY_RETURN_IF_ERROR(fetchSummaries());
  return {};
}

}  // namespace cartly
