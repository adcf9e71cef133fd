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
#include "net/sign_in.h"
#include "testing/fake_mealie.h"

namespace cartly {
namespace {

constexpr int kLists = 100;
constexpr int kItems = 50;
const std::string kToken = "bench-token-0123456789";

}  // namespace

FakeMealie& server() {
  static FakeMealie* s = [] {
    auto* srv = new FakeMealie(0, MealieApi::kV2);
    srv->addToken(kToken);
    std::vector<std::string> labels, units, foods;
    for (const char* name : {"Produce", "Dairy", "Bakery", "Pantry"}) {
      labels.push_back(srv->addLabel(name));
    }
    for (const char* name : {"cup", "gram", "teaspoon", "can", "bunch"}) {
      units.push_back(srv->addUnit(name, std::string(name) + "s"));
    }
    for (int f = 0; f < 40; ++f) foods.push_back(srv->addFood("food " + std::to_string(f)));
    for (int l = 0; l < kLists; ++l) {
      std::string id = srv->addModernList("List " + std::to_string(l));
      for (int i = 0; i < kItems; ++i) {
        nlohmann::json item = {{"quantity", (1 + i % 4) * (i % 2 == 0 ? 1.0 : 0.75)},
                               {"checked", i % 3 == 0}};
        if (i % 4 == 3) {
          item["note"] = "note " + std::to_string(i);
        } else {
          item["isFood"] = true;
          item["foodId"] = foods[static_cast<size_t>((l + i) % 40)];
          item["unitId"] = units[static_cast<size_t>(i % 5)];
          if (i % 6 == 0) item["note"] = "organic";
        }
        item["labelId"] = labels[static_cast<size_t>(i % 4)];
        srv->addModernItem(id, item);
      }
    }
    return srv;
  }();
  return *s;
}

namespace {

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
