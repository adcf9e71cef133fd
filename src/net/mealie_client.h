// MealieClient: the list server contract over the current Mealie API (v1 and
// later), where lists are addressed by UUID and items are saved one by one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "lists/lists.h"
#include "net/http.h"
#include "net/item_wire.h"
#include "net/list_paths.h"
#include "net/list_wire.h"
#include "net/mealie_exchange.h"
#include "net/mealie_paths.h"
#include "sync/client.h"

namespace cartly {

class AuthorizingClient;

// A Client over the current Mealie API. The engine's list ID is derived from
// the list's UUID (listIdFromUuid); the client remembers the UUID behind each
// ID it has seen, and the items of each list with the stamp they were read at,
// so that a synchronisation where nothing moved costs one request.
//
// Its parts: the requests go through a MealieExchange (the token, signing in
// again, the meaning of an answer), the paths through ListPaths (settled by
// the first list index read); what the client remembers of the lists is its
// own, under its lock. Each file of the class holds one job: the list index
// (mealie_client.cpp), list reads (mealie_client_reads.cpp), list writes
// (mealie_client_writes.cpp), the changed lists (mealie_client_poll.cpp) and
// the catalog (mealie_client_catalog.cpp).
//
// Thread-safe. No lock is held across a request.
class MealieClient : public Client {
 public:
  // `username` empty: the token is long-lived and a 401 is final; otherwise a
  // 401 signs in again once with `password` and repeats the request.
  MealieClient(std::shared_ptr<AuthorizingClient> http, MealieApiPaths paths, std::string username,
               std::string password, std::chrono::milliseconds requestTimeout);

  Result<List> addList(const std::string& name) override;
  // Gives the server's list whose extras carry `marker` when there is one
  // (made by an earlier call whose answer was lost); otherwise creates the
  // list with the marker in its extras.
  Result<List> addMarkedList(const std::string& name, const std::string& marker) override;
  // readLists, with the lists it leaves out dropped.
  Result<std::vector<List>> lists() override;
  // A list whose summary or items hold a value of the wrong kind is left
  // out, named in `skipped` and logged; its load() fails. A page walk that
  // can't be completed (more pages than kMaxPages, a page count that changes
  // or a page repeated during the walk, an empty page before the last, fewer
  // entries than the first page counted) fails the whole read.
  Result<std::vector<List>> readLists(std::vector<SkippedList>& skipped) override;
  Result<List> load(int64_t id) override;
  // One summaries read filtered on the newest list stamp this client has
  // seen ("updateAt > ...", the form every version takes), then a read of
  // each list it names whose stamp moved. Before any list is known, the
  // filter is left out. A server that refuses the filter (400 or 422) is
  // read without it, from then on, and that is logged once. None while the
  // server's path is not settled, or when its stamps don't cover items.
  Result<std::optional<std::vector<List>>> changedLists() override;
  // Turns `list` into item operations against the server's current items
  // (see planItems, update_plan.h); the list itself is never written, since writing a list
  // replaces all of its items.
  //
  // Mealie merges a created item into an equal open item of the list (same
  // food and unit, and without a food the same note; v3 also the same food
  // in two units that convert, 1 cup and 250 ml, giving the other item a
  // new amount and perhaps a new unit) and drops the id it was sent with;
  // an update (an untick) that makes an item such an equal is folded the
  // same way, and the updated item deleted. Such ids are remembered: a later
  // save that still holds the item does not create it again.
  Status save(const List& list) override;
  // GET /api/units, /api/foods and /api/groups/labels (the same paths on v1
  // and v2), each by name, a page of up to 1000 at a time.
  Result<Catalog> catalog() override;

 private:
  // Every entry of the catalog endpoint `path` (e.g. "/api/foods").
  template <typename Entry>
  Result<std::vector<Entry>> readCatalogPages(const std::string& path);
  // See MealieExchange::exchange.
  Result<HttpResponse> exchange(std::string_view method, const std::string& url,
                                std::optional<std::string> body) const {
    return exchange_.exchange(method, url, std::move(body));
  }
  // The list summaries, from whichever path the server serves (see
  // MealieApiPaths::fallbackBase). A list index that answers 404, 405 or 422
  // gives an error without that status: it tells nothing of any one list.
  struct Summaries {
    std::vector<ListSummary> lists;
    std::vector<SkippedList> skipped;  // lists that can't be taken, and why
  };
  Result<Summaries> fetchSummaries();
  // Learns the server's path by reading the summaries, once, when it isn't
  // known yet.
  Status settlePaths();
  // `filter`, when given, is the queryFilter the read asks for.
  Result<Summaries> readSummaries(const std::string& base, const std::string& filter = {});
  Result<std::vector<ListedItem>> readItems();
  Result<FullList> fetchList(const std::string& uuid);
  // POSTs a new list with `extras` (an object) and remembers it.
  Result<List> createList(const std::string& name, const nlohmann::json& extras);
  // Remembers `list`, read or made just now, and gives the engine's form.
  Result<List> adopt(const std::string& name, FullList list) EXCLUDES(mu_);
  // The UUID of list `id`, reading the summaries once when it isn't known.
  Result<std::optional<std::string>> uuidOf(int64_t id) EXCLUDES(mu_);
  std::string base() const { return paths_.base(); }

  struct Known {
    std::string uuid;
    std::string updatedAt;  // the stamp `list` was read at; empty: unread
    List list;
    // The server's items as Load read them, for the Save that follows.
    std::vector<nlohmann::json> items;
    // Set by Load and used up by the Save that follows it: the items are the
    // ones a merge was just made against.
    bool loaded = false;
  };

  const MealieExchange exchange_;
  ListPaths paths_;
  mutable Mutex mu_;
  std::map<int64_t, Known> known_ GUARDED_BY(mu_);
  // The ids of items created or updated here that the server merged into
  // another item.
  std::set<std::string> absorbed_ GUARDED_BY(mu_);
  // Set once the server has refused the poll's filter.
  std::atomic<bool> pollFilterRefused_{false};
};

}  // namespace cartly
