#include "net/mealie_client.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/log.h"
#include "net/oauth2.h"

namespace cartly {
namespace {

using nlohmann::json;

constexpr int kMaxRetries = 5;

// The path and query of `url`, for messages: the server's address is known
// to the user, and may carry credentials.
std::string_view pathOf(std::string_view url) {
  auto scheme = url.find("://");
  auto slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos ? url : url.substr(slash);
}

// The server's reason in an error answer ({"detail": "..."}), if it gave one.
std::string reasonOf(const HttpResponse& r) {
  try {
    json j = json::parse(r.body);
    if (j.is_object()) {
      if (auto d = j.find("detail"); d != j.end()) {
        if (d->is_string()) return d->get<std::string>();
        if (d->is_object() && d->contains("message") && (*d)["message"].is_string()) {
          return (*d)["message"].get<std::string>();
        }
        return d->dump();
      }
    }
  } catch (const json::exception&) {
  }
  return {};
}

// The reason an UnreadableList error gives, without the context around it.
std::string unreadableReason(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (dynamic_cast<const UnreadableList*>(e->detail()) != nullptr) return e->message();
  }
  return err.message();
}

// A list left out of a read, in the log: the server's name for it shown
// without control characters.
void logSkipped(const SkippedList& s) {
  std::string name;
  for (char c : s.name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  std::string ident = s.uuid.empty() ? std::string("without a valid id") : s.uuid;
  if (name.empty()) {
    logf("skipping list {} from the server: {}", ident, s.reason);
  } else {
    logf("skipping list {} ({}) from the server: {}", ident, name, s.reason);
  }
}

// Reads every page of a paged answer, from page 1 to the last the first one
// counts, handing each to `take`. `fetch` gets a page's answer, `parse` reads
// it. Anything that shows the walk would not see the whole set is an error,
// never a shorter set: more pages than kMaxPages or than the first page's
// "total" and "per_page" make, a page count that changes on the way, a page
// that repeats the one before, an empty page before the last, and fewer
// entries than the first page's "total".
template <typename Fetch, typename Parse, typename Take>
Status walkPages(std::string_view what, Fetch fetch, Parse parse, Take take) {
  int64_t totalPages = 1;
  int64_t total = -1;
  int64_t read = 0;
  std::vector<std::string> previous;
  for (int64_t page = 1;; ++page) {
    CARTLY_ASSIGN_OR_RETURN(HttpResponse r, fetch(page));
    auto parsed = parse(r.body);
    if (!parsed) return fail(errorf("reading {}: {}", what, parsed.error()));
    // An empty set comes as no pages at all; it is still read from page 1.
    const int64_t pages = std::max<int64_t>(parsed->totalPages, 1);
    if (page == 1) {
      totalPages = pages;
      total = parsed->total;
      if (total >= 0 && parsed->perPage > 0 &&
          parsed->totalPages != (total + parsed->perPage - 1) / parsed->perPage) {
        return fail(Error(fmt::format(
            "reading {}: the server counts {} entries, {} a page, yet {} pages: the read can't be "
            "complete",
            what, total, parsed->perPage, parsed->totalPages)));
      }
      if (totalPages > MealieClient::kMaxPages) {
        return fail(
            Error(fmt::format("reading {}: the server counts {} pages, more than the {} "
                              "a read follows",
                              what, totalPages, MealieClient::kMaxPages)));
      }
    } else if (pages != totalPages) {
      return fail(Error(fmt::format(
          "reading {}: the server counted {} pages, then {}: the read can't be complete", what,
          totalPages, pages)));
    }
    if (page > 1 && !parsed->ids.empty() && parsed->ids == previous) {
      return fail(
          Error(fmt::format("reading {}: page {} repeats page {}: the read can't be complete", what,
                            page, page - 1)));
    }
    if (parsed->ids.empty() && page < totalPages) {
      return fail(
          Error(fmt::format("reading {}: page {} of {} is empty: the read can't be complete", what,
                            page, totalPages)));
    }
    read += static_cast<int64_t>(parsed->ids.size());
    previous = std::move(parsed->ids);
    take(*parsed);
    if (page >= totalPages) break;
  }
  if (total >= 0 && read < total) {
    return fail(
        Error(fmt::format("reading {}: {} of the {} the server counts came: the read "
                          "can't be complete",
                          what, read, total)));
  }
  return {};
}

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

}  // namespace

MealieClient::MealieClient(std::shared_ptr<AuthorizingClient> http, MealieApiPaths paths,
                           std::string username, std::string password,
                           std::chrono::milliseconds requestTimeout)
    : http_(std::move(http)),
      username_(std::move(username)),
      password_(std::move(password)),
      requestTimeout_(requestTimeout),
      paths_(std::move(paths)) {}

std::string MealieClient::base() const {
  std::lock_guard lock(mu_);
  return paths_.base;
}

Result<HttpResponse> MealieClient::send(std::string_view method, const std::string& url,
                                        const std::optional<std::string>& body) {
  CARTLY_RETURN_IF_ERROR(HttpSession::checkUrl(url));
  HttpRequest req;
  req.method = std::string(method);
  req.url = url;
  req.body = body;
  req.headers.emplace_back("Accept: application/json");
  if (body) req.headers.emplace_back("Content-Type: application/json");
  req.deadline = std::chrono::steady_clock::now() + requestTimeout_;
  for (int attempt = 0;; ++attempt) {
    auto res = http_->perform(req);
    if (res || failedResponseStatus(res.error()) != 0) return res;
    if (isTemporary(res.error()) && attempt < kMaxRetries) continue;
    return res;
  }
}

Result<HttpResponse> MealieClient::exchange(std::string_view method, const std::string& url,
                                            std::optional<std::string> body) {
  auto res = send(method, url, body);
  if (res && res->status == 401 && !username_.empty()) {
    // The server gives no expiry: a lapsed token shows only as a 401.
    if (Status renewed = http_->signInAgain(username_, password_); !renewed) {
      return fail(httpStatusError(fmt::format("{} {}: signing in again: {}", method, pathOf(url),
                                              renewed.error().message()),
                                  401));
    }
    res = send(method, url, body);
  }
  if (!res) return fail(errorf("{} {}: {}", method, pathOf(url), res.error()));
  if (res->status >= 200 && res->status <= 299) return res;
  if (res->status >= 300 && res->status <= 399 && !res->location.empty()) {
    return fail(
        httpStatusError(fmt::format("{} {}: {}", method, pathOf(url),
                                    redirectMessage(res->status, res->location, pathOf(url))),
                        res->status));
  }
  std::string reason =
      revealsSecret(res->body, password_) ? std::string(hiddenAnswer(password_)) : reasonOf(*res);
  return fail(httpStatusError(fmt::format("{} {}: the server answered {}{}{}", method, pathOf(url),
                                          res->status, reason.empty() ? "" : ": ", reason),
                              res->status));
}

Result<std::vector<ListedItem>> MealieClient::readItems() {
  const std::string url = base() + "/items?orderBy=position&orderDirection=asc";
  std::vector<ListedItem> items;
  CARTLY_RETURN_IF_ERROR(walkPages(
      pathOf(url),
      [&](int64_t page) {
        return exchange("GET", fmt::format("{}&page={}&perPage=-1", url, page), std::nullopt);
      },
      parseItemPage,
      [&](ItemPage& page) {
        for (auto& item : page.items) items.push_back(std::move(item));
      }));
  return items;
}

namespace {

// Pages of the catalog endpoints hold this many entries.
constexpr int64_t kCatalogPerPage = 1000;

template <typename Entry>
Result<CatalogPage<Entry>> parseCatalog(std::string_view body);
template <>
Result<CatalogPage<CatalogUnit>> parseCatalog(std::string_view body) {
  return parseUnitPage(body);
}
template <>
Result<CatalogPage<CatalogFood>> parseCatalog(std::string_view body) {
  return parseFoodPage(body);
}
template <>
Result<CatalogPage<CatalogLabel>> parseCatalog(std::string_view body) {
  return parseLabelPage(body);
}

}  // namespace

template <typename Entry>
Result<std::vector<Entry>> MealieClient::readCatalogPages(const std::string& path) {
  // The shopping base is ".../api/households/shopping" or
  // ".../api/groups/shopping"; the catalog lives beside it under ".../api".
  std::string root = base();
  root.resize(root.rfind("/api/"));
  const std::string url = root + path;
  std::vector<Entry> entries;
  CARTLY_RETURN_IF_ERROR(walkPages(
      path,
      [&](int64_t page) {
        return exchange("GET",
                        fmt::format("{}?orderBy=name&orderDirection=asc&page={}&perPage={}", url,
                                    page, kCatalogPerPage),
                        std::nullopt);
      },
      parseCatalog<Entry>,
      [&](CatalogPage<Entry>& page) {
        for (auto& entry : page.entries) entries.push_back(std::move(entry));
      }));
  return entries;
}

Result<Catalog> MealieClient::catalog() {
  Catalog catalog;
  CARTLY_ASSIGN_OR_RETURN(catalog.units, readCatalogPages<CatalogUnit>("/api/units"));
  CARTLY_ASSIGN_OR_RETURN(catalog.foods, readCatalogPages<CatalogFood>("/api/foods"));
  CARTLY_ASSIGN_OR_RETURN(catalog.labels, readCatalogPages<CatalogLabel>("/api/groups/labels"));
  return catalog;
}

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
  std::string first, second;
  {
    std::lock_guard lock(mu_);
    first = paths_.base;
    second = paths_.fallbackBase;
  }
  auto read = readSummaries(first);
  if (!read && httpStatusOf(read.error()) == 404 && !second.empty()) {
    read = readSummaries(second);
    if (read) {
      std::lock_guard lock(mu_);
      paths_.base = second;
    }
  }
  if (read && !second.empty()) {
    // The list index answered on one of the two: that is where this server
    // keeps its lists, for every call from now on.
    std::lock_guard lock(mu_);
    paths_.fallbackBase.clear();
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
    std::lock_guard lock(mu_);
    if (auto it = known_.find(id); it != known_.end()) return std::optional(it->second.uuid);
  }
  CARTLY_ASSIGN_OR_RETURN(auto read, fetchSummaries());
  for (const auto& s : read.skipped) {
    if (s.id == id) {
      return fail(Error(fmt::format("list {} can't be read: {}", s.uuid, s.reason),
                        std::make_shared<UnreadableList>()));
    }
  }
  std::lock_guard lock(mu_);
  std::optional<std::string> found;
  for (const auto& s : read.lists) {
    auto& known = known_[s.id];
    if (known.uuid != s.uuid) known = Known{s.uuid, "", {}, {}, false};
    if (s.id == id) found = s.uuid;
  }
  return found;
}

Result<std::vector<List>> MealieClient::lists() {
  std::vector<SkippedList> skipped;
  return readLists(skipped);
}

Result<std::vector<List>> MealieClient::readLists(std::vector<SkippedList>& skipped) {
  CARTLY_ASSIGN_OR_RETURN(Summaries read, fetchSummaries());
  const std::vector<ListSummary>& summaries = read.lists;
  std::vector<SkippedList> bad = std::move(read.skipped);
  std::set<std::string> badUuids;
  auto leaveOut = [&](const ListSummary& s, std::string reason) {
    bad.push_back(
        SkippedList{.id = s.id, .uuid = s.uuid, .name = s.name, .reason = std::move(reason)});
    badUuids.insert(s.uuid);
  };

  std::vector<const ListSummary*> stale;
  {
    std::lock_guard lock(mu_);
    for (const auto& s : summaries) {
      auto it = known_.find(s.id);
      bool current = paths_.stampsCoverItems && it != known_.end() && it->second.uuid == s.uuid &&
                     !s.updatedAt.empty() && it->second.updatedAt == s.updatedAt;
      if (!current) stale.push_back(&s);
    }
  }

  // The lists read now, by UUID, with the stamp they belong to.
  std::map<std::string, std::pair<std::string, List>> fresh;
  if (stale.size() == 1) {
    const ListSummary& s = *stale[0];
    auto list = fetchList(s.uuid);
    if (!list) {
      if (detailOf<UnreadableList>(list.error()) != nullptr) {
        leaveOut(s, unreadableReason(list.error()));
      } else if (httpStatusOf(list.error()) != 404) {
        return fail(list.error());
      } else {
        fresh[s.uuid] = {"", toList(s, {})};  // deleted since the summaries: empty until next pass
      }
    } else {
      fresh[s.uuid] = {list->summary.updatedAt, toList(s, list->items)};
    }
  } else if (!stale.empty()) {
    // One query for the items of every list beats one request per list.
    CARTLY_ASSIGN_OR_RETURN(auto all, readItems());
    std::stable_sort(all.begin(), all.end(), [](const ListedItem& a, const ListedItem& b) {
      return a.position < b.position;
    });
    std::map<std::string, const ListSummary*> summaryOf;
    for (const auto* s : stale) {
      fresh[s->uuid] = {s->updatedAt, toList(*s, {})};
      summaryOf[s->uuid] = s;
    }
    for (auto& listed : all) {
      auto it = fresh.find(listed.listId);
      if (it == fresh.end()) continue;
      List& list = it->second.second;
      if (!listed.fault.empty() && !badUuids.contains(listed.listId)) {
        leaveOut(*summaryOf[listed.listId],
                 fmt::format("item {}'s {}", list.items.size() + 1, listed.fault));
      }
      listed.item.details->recipes = recipesNamed(*summaryOf[listed.listId], listed.recipeIds);
      list.items.push_back(std::move(listed.item));
    }
  }

  for (const auto& s : bad) logSkipped(s);
  std::lock_guard lock(mu_);
  std::map<int64_t, Known> next;
  std::vector<List> lists;
  lists.reserve(summaries.size());
  for (const auto& s : summaries) {
    // Left out, and forgotten: the next read looks at it afresh.
    if (badUuids.contains(s.uuid)) continue;
    Known known;
    if (auto f = fresh.find(s.uuid); f != fresh.end()) {
      known.uuid = s.uuid;
      known.updatedAt = std::move(f->second.first);
      known.list = std::move(f->second.second);
    } else {
      known = std::move(known_[s.id]);
      known.list.name = s.name;
    }
    known.loaded = false;
    lists.push_back(known.list);
    next.emplace(s.id, std::move(known));
  }
  known_ = std::move(next);
  skipped.insert(skipped.end(), std::make_move_iterator(bad.begin()),
                 std::make_move_iterator(bad.end()));
  return lists;
}

Result<List> MealieClient::load(int64_t id) {
  auto uuid = uuidOf(id);
  if (!uuid) return fail(errorf("getting list content {}", uuid.error()));
  if (!*uuid) return List{};
  auto list = fetchList(**uuid);
  if (!list) {
    if (httpStatusOf(list.error()) == 404) {
      std::lock_guard lock(mu_);
      known_.erase(id);
      return List{};
    }
    return fail(errorf("getting list content {}", list.error()));
  }
  List out = toList(list->summary, list->items);
  out.id = id;
  std::lock_guard lock(mu_);
  known_[id] = Known{**uuid, list->summary.updatedAt, out, std::move(list->items), true};
  return out;
}

Result<std::optional<std::vector<List>>> MealieClient::changedLists() {
  std::string base, since;
  bool groups = false;
  {
    std::lock_guard lock(mu_);
    if (!paths_.stampsCoverItems || !paths_.fallbackBase.empty()) {
      return std::optional<std::vector<List>>();
    }
    base = paths_.base;
    groups = base.ends_with("/groups/shopping");
    for (const auto& [id, known] : known_) {
      if (stampBefore(since, known.updatedAt)) since = known.updatedAt;
    }
  }
  // Mealie v1 names the stamp "updateAt".
  std::string filter;
  if (!since.empty()) filter = fmt::format("{} > \"{}\"", groups ? "updateAt" : "updatedAt", since);
  auto read = readSummaries(base, filter);
  if (!read) return fail(errorf("getting the shopping lists that changed: {}", read.error()));

  std::vector<List> changed;
  for (const ListSummary& s : read->lists) {
    if (s.name.empty()) continue;  // the next full read says why it is left out
    {
      std::lock_guard lock(mu_);
      if (auto it = known_.find(s.id); it != known_.end() && it->second.uuid == s.uuid &&
                                       !s.updatedAt.empty() &&
                                       it->second.updatedAt == s.updatedAt) {
        continue;
      }
    }
    auto list = fetchList(s.uuid);
    if (!list) {
      // Gone since the summaries, or a list the next full read leaves out.
      if (httpStatusOf(list.error()) == 404 || detailOf<UnreadableList>(list.error()) != nullptr) {
        continue;
      }
      return fail(errorf("getting the shopping lists that changed: {}", list.error()));
    }
    List out = toList(list->summary, list->items);
    out.id = s.id;
    std::lock_guard lock(mu_);
    auto& known = known_[s.id];
    if (!known.uuid.empty() && known.uuid != s.uuid) continue;  // a full read sorts this out
    known = Known{s.uuid, list->summary.updatedAt, out, {}, false};
    changed.push_back(std::move(out));
  }
  return std::optional(std::move(changed));
}

Status MealieClient::save(const List& list) {
  auto uuid = uuidOf(list.id);
  if (!uuid) return fail(errorf("submitting to server: {}", uuid.error()));
  if (!*uuid) {
    return fail(httpStatusError(
        fmt::format("submitting to server: list {} is no longer on the server", list.name), 404));
  }
  // The items the plan is made against: those Load just read, or fresh ones.
  std::optional<std::vector<json>> current;
  {
    std::lock_guard lock(mu_);
    if (auto it = known_.find(list.id); it != known_.end() && it->second.loaded) {
      current = it->second.items;
      it->second.loaded = false;
    }
  }
  if (!current) {
    auto fetched = fetchList(**uuid);
    if (!fetched) return fail(errorf("submitting to server: {}", fetched.error()));
    current = std::move(fetched->items);
  }

  std::vector<Item> target = list.items;
  {
    // Items the server merged into another when they were created: the
    // other item stands for them.
    std::lock_guard lock(mu_);
    if (!absorbed_.empty()) {
      std::set<std::string> present;
      for (const auto& item : *current) {
        if (auto id = item.find("id"); id != item.end() && id->is_string()) {
          present.insert(id->get<std::string>());
        }
      }
      std::erase_if(target, [&](const Item& item) {
        return item.details && absorbed_.contains(item.details->id) &&
               !present.contains(item.details->id);
      });
    }
  }
  ItemPlan plan = planItems(**uuid, *current, target);
  if (plan.empty()) return {};
  {
    // Whatever happens below, the server's items move: read them again.
    std::lock_guard lock(mu_);
    if (auto it = known_.find(list.id); it != known_.end()) it->second.updatedAt.clear();
  }
  const std::string items = base() + "/items";
  if (!plan.updates.empty()) {
    auto r = exchange("PUT", items, json(plan.updates).dump());
    if (!r) return fail(errorf("submitting to server: {}", r.error()));
  }
  if (!plan.creates.empty()) {
    auto r = exchange("POST", items + "/create-bulk", json(plan.creates).dump());
    if (!r) return fail(errorf("submitting to server: {}", r.error()));
    // {"createdItems": [...], "updatedItems": [...], ...}: an item sent with
    // an id that is not among those created went into an equal item.
    std::set<std::string> created;
    json answer = json::parse(r->body, nullptr, false);
    if (answer.is_object() && answer.contains("createdItems") &&
        answer["createdItems"].is_array()) {
      for (const auto& item : answer["createdItems"]) {
        if (item.is_object() && item.contains("id") && item["id"].is_string()) {
          created.insert(item["id"].get<std::string>());
        }
      }
      std::lock_guard lock(mu_);
      for (const auto& sent : plan.creates) {
        if (!sent.contains("id")) continue;
        std::string id = sent["id"].get<std::string>();
        if (!created.contains(id)) absorbed_.insert(std::move(id));
      }
    }
  }
  if (!plan.deletes.empty()) {
    std::string query;
    for (const auto& id : plan.deletes) query += (query.empty() ? "?ids=" : "&ids=") + id;
    auto r = exchange("DELETE", items + query, std::nullopt);
    if (!r) return fail(errorf("submitting to server: {}", r.error()));
  }
  return {};
}

Status MealieClient::settlePaths() {
  {
    std::lock_guard lock(mu_);
    if (paths_.fallbackBase.empty()) return {};
  }
  CARTLY_RETURN_IF_ERROR(fetchSummaries());
  return {};
}

Result<List> MealieClient::addList(const std::string& name) {
  if (name.empty()) return fail(Error("list names must be non-empty"));
  // A list made on a path the server doesn't serve would be refused with a
  // 404; learn the path first.
  if (Status settled = settlePaths(); !settled) {
    return fail(errorf("making a shopping-list request to server; {}", settled.error()));
  }
  return createList(name, json::object());
}

Result<List> MealieClient::addMarkedList(const std::string& name, const std::string& marker) {
  if (name.empty()) return fail(Error("list names must be non-empty"));
  if (marker.empty()) return addList(name);
  // Reading the summaries also settles the path.
  auto summaries = fetchSummaries();
  if (!summaries) {
    return fail(errorf("making a shopping-list request to server; {}", summaries.error()));
  }
  for (const auto& s : summaries->lists) {
    if (s.marker != marker) continue;
    auto list = fetchList(s.uuid);
    if (!list) return fail(errorf("making a shopping-list request to server; {}", list.error()));
    return adopt(name, std::move(*list));
  }
  return createList(name, json{{kMarkerKey, marker}});
}

Result<List> MealieClient::createList(const std::string& name, const json& extras) {
  json body = {{"name", name}};
  if (!extras.empty()) body["extras"] = extras;
  auto r = exchange("POST", base() + "/lists", body.dump());
  if (!r) return fail(errorf("making a shopping-list request to server; {}", r.error()));
  auto list = parseFullList(r->body);
  if (!list) return fail(errorf("extracting the list from the server response; {}", list.error()));
  return adopt(name, std::move(*list));
}

Result<List> MealieClient::adopt(const std::string& name, FullList list) {
  std::lock_guard lock(mu_);
  auto& known = known_[list.summary.id];
  if (!known.uuid.empty() && known.uuid != list.summary.uuid) {
    // Retrying would create yet another list; this one is refused for good.
    return fail(
        httpStatusError(fmt::format("the new list {} ({}) maps to the same local id as list {}",
                                    name, list.summary.uuid, known.uuid),
                        422));
  }
  List out = toList(list.summary, list.items);
  known = Known{list.summary.uuid, list.summary.updatedAt, out, {}, false};
  return out;
}

}  // namespace cartly
