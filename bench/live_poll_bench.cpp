// What an open window costs the network while nobody changes anything, and
// how soon another person's change reaches it, against the fake's v2 mode
// with 100 lists of 50 structured items.
//
// BM_IdleMinute: one minute of an idle window, side by side: the live poll
// (12 polls of the store, one every 5 s) and a page that re-reads its one
// open 50-item list every 5 s (12 reads by bare libcurl). Requests and answer
// bytes per minute of each, and their ratio.
//
// BM_ChangeToShown: another user ticks an item; the next poll brings it into
// the store. The time is the poll's; the user waits at most one poll
// interval (5 s) more.
#include <string>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "bare_get.h"
#include "modern_server.h"
#include "net/sign_in.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"

namespace cartly {
namespace {

using bench::kToken;
using bench::server;

constexpr int kPollsPerMinute = 12;

struct Answers {
  size_t requests = 0;
  size_t bytes = 0;
  size_t listReads = 0;  // requests for a list's or the items' contents
};

Answers answersSince(size_t first) {
  Answers out;
  auto requests = server().requests();
  for (size_t i = first; i < requests.size(); ++i) {
    ++out.requests;
    out.bytes += requests[i].answerBytes;
    const std::string& path = requests[i].path;
    if (path.find("/lists/") != std::string::npos || path.ends_with("/items")) ++out.listReads;
  }
  return out;
}

std::shared_ptr<Store> syncedStore() {
  auto client = *signIn({.serverUrl = server().url(), .password = kToken});
  auto store = newStore(client, std::make_shared<VolatileMemoryDb>("cartly-db"),
                        {.flushInterval = std::chrono::hours(1)});
  store->setOnline(true);
  if (!store->syncNow()) return nullptr;
  return store;
}

void BM_IdleMinute(benchmark::State& state) {
  auto store = syncedStore();
  if (!store) return state.SkipWithError("synchronisation failed");
  const std::string listId = server().modernLists().front()["id"].get<std::string>();
  const std::string page = server().url() + "/api/households/shopping/lists/" + listId;
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + kToken).c_str());
  headers = curl_slist_append(headers, "Accept: application/json");
  std::string body;
  Answers poll, reread;
  for (auto _ : state) {
    server().clearRequests();
    for (int i = 0; i < kPollsPerMinute; ++i) {
      auto outcome = store->poll();
      if (!outcome || !outcome->changed.empty()) state.SkipWithError("the poll moved something");
    }
    poll = answersSince(0);
    const size_t before = server().requestCount();
    for (int i = 0; i < kPollsPerMinute; ++i) {
      if (!bench::bareGet(h, page, headers, body)) state.SkipWithError("bare GET failed");
    }
    reread = answersSince(before);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  state.counters["poll_requests_per_min"] = static_cast<double>(poll.requests);
  state.counters["poll_list_reads_per_min"] = static_cast<double>(poll.listReads);
  state.counters["poll_bytes_per_min"] = static_cast<double>(poll.bytes);
  state.counters["page_requests_per_min"] = static_cast<double>(reread.requests);
  state.counters["page_bytes_per_min"] = static_cast<double>(reread.bytes);
  state.counters["page_over_poll_bytes"] =
      poll.bytes == 0 ? 0 : static_cast<double>(reread.bytes) / static_cast<double>(poll.bytes);
}
BENCHMARK(BM_IdleMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChangeToShown(benchmark::State& state) {
  auto store = syncedStore();
  if (!store) return state.SkipWithError("synchronisation failed");
  auto list = server().modernLists().back();
  const std::string itemId = list["listItems"][0]["id"].get<std::string>();
  bool checked = !list["listItems"][0]["checked"].get<bool>();
  size_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    server().patchModernItem(itemId, {{"checked", checked}});
    checked = !checked;
    const size_t before = server().requestCount();
    state.ResumeTiming();
    auto outcome = store->poll();
    if (!outcome || outcome->changed.size() != 1) state.SkipWithError("the change didn't come");
    requests += server().requestCount() - before;
  }
  state.counters["requests"] =
      benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChangeToShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cartly

int main(int argc, char** argv) {
  cartly::bench::server();  // filled before any timing starts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
