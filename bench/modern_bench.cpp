// A synchronisation's reads against a current Mealie server (the fake in its
// v2 mode, 100 lists of 50 structured items: amounts with fractions, units,
// foods, labels, notes, ticks): the client cold (a new client: the
// version question, the summaries and every item in one query) and warm
// (nothing moved: the summaries alone), next to bare libcurl making the same
// requests on one kept connection. Each reports its requests per pass.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "bare_get.h"
#include "modern_server.h"
#include "net/sign_in.h"
#include "testing/fake_mealie.h"

namespace cartly {
namespace {

using bench::kItems;
using bench::kLists;
using bench::kToken;
using bench::server;

void bareGets(CURL* h, const std::vector<std::string>& paths, benchmark::State& state) {
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + kToken).c_str());
  headers = curl_slist_append(headers, "Accept: application/json");
  std::string body;
  for (const auto& path : paths) {
    std::string url = server().url() + path;
    if (!cartly::bench::bareGet(h, url, headers, body)) state.SkipWithError("bare GET failed");
    benchmark::DoNotOptimize(body.data());
  }
  curl_slist_free_all(headers);
}

const std::vector<std::string> kColdPaths = {
    "/api/app/about", "/api/households/shopping/lists?page=1&perPage=-1",
    "/api/households/shopping/items?orderBy=position&orderDirection=asc&page=1&perPage=-1"};
const std::vector<std::string> kWarmPaths = {"/api/households/shopping/lists?page=1&perPage=-1"};

void countRequests(benchmark::State& state, size_t before) {
  state.counters["requests"] = benchmark::Counter(
      static_cast<double>(server().requestCount() - before), benchmark::Counter::kAvgIterations);
}

void BM_ModernSyncCold(benchmark::State& state) {
  server().clearRequests();
  for (auto _ : state) {
    auto client = *signIn({.serverUrl = server().url(), .password = kToken});
    auto lists = client->lists();
    if (!lists || lists->size() != kLists) state.SkipWithError("Lists failed");
    benchmark::DoNotOptimize(lists);
  }
  countRequests(state, 0);
}

void BM_ModernSyncWarm(benchmark::State& state) {
  auto client = *signIn({.serverUrl = server().url(), .password = kToken});
  if (!client->lists()) state.SkipWithError("Lists failed");
  server().clearRequests();
  for (auto _ : state) {
    auto lists = client->lists();
    if (!lists || lists->size() != kLists) state.SkipWithError("Lists failed");
    benchmark::DoNotOptimize(lists);
  }
  countRequests(state, 0);
}

void BM_BareCurlCold(benchmark::State& state) {
  CURL* h = curl_easy_init();
  for (auto _ : state) bareGets(h, kColdPaths, state);
  curl_easy_cleanup(h);
  state.counters["requests"] = static_cast<double>(kColdPaths.size());
}

void BM_BareCurlWarm(benchmark::State& state) {
  CURL* h = curl_easy_init();
  for (auto _ : state) bareGets(h, kWarmPaths, state);
  curl_easy_cleanup(h);
  state.counters["requests"] = static_cast<double>(kWarmPaths.size());
}

BENCHMARK(BM_ModernSyncCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModernSyncWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cartly

int main(int argc, char** argv) {
  cartly::server();  // filled before any timing starts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
