// Mealie05Client::lists over 100 lists (110 GETs) on the fake Mealie server, next
// to bare libcurl loops making the same 110 GETs: one handle that keeps its
// connection, and a new connection per request. Compare the three in one run.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "net/sign_in.h"
#include "testing/fake_mealie.h"
#include "bare_get.h"

namespace cartly {
namespace {

constexpr int kLists = 100;
constexpr int kProbes = kLists + 10;  // IDs 0 to 109
const std::string kToken = "bench-token-0123456789";

FakeMealie& server() {
  static FakeMealie* s = [] {
    auto* srv = new FakeMealie();
    srv->addToken(kToken);
    for (int id = 1; id <= kLists; ++id) {
      List list = newList("List " + std::to_string(id));
      list.id = id;
      for (int i = 0; i < 8; ++i)
        list.items.push_back({"", "item " + std::to_string(i), i, i % 3 == 0});
      srv->putList(list);
    }
    return srv;
  }();
  return *s;
}

// The same 110 GETs with libcurl alone, on `handle` (fresh handles when null).
void bareLoop(CURL* shared, benchmark::State& state) {
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + kToken).c_str());
  std::string base = server().url() + "/api/shopping-lists/";
  std::string body;
  for (int id = 0; id < kProbes; ++id) {
    CURL* h = shared != nullptr ? shared : curl_easy_init();
    std::string url = base + std::to_string(id);
    if (!cartly::bench::bareGet(h, url, headers, body)) state.SkipWithError("bare GET failed");
    benchmark::DoNotOptimize(body.data());
    if (shared == nullptr) curl_easy_cleanup(h);
  }
  curl_slist_free_all(headers);
}

void BM_Mealie05ClientLists(benchmark::State& state) {
  auto client = *signInMealie05({.serverUrl = server().url(), .password = kToken});
  for (auto _ : state) {
    auto lists = client->lists();
    if (!lists || lists->size() != kLists) state.SkipWithError("Lists failed");
    benchmark::DoNotOptimize(lists);
  }
}

void BM_BareCurlKeepAlive(benchmark::State& state) {
  CURL* h = curl_easy_init();
  for (auto _ : state) bareLoop(h, state);
  curl_easy_cleanup(h);
}

void BM_BareCurlNewConnectionPerRequest(benchmark::State& state) {
  for (auto _ : state) bareLoop(nullptr, state);
}

BENCHMARK(BM_Mealie05ClientLists)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlKeepAlive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlNewConnectionPerRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cartly

BENCHMARK_MAIN();
