// Item order and JSON form of a list, each against its plain baseline in the
// same run: sorting against std::sort of the same precomputed keys, and the
// JSON writer and reader against nlohmann::json's dump and parse of the same
// document. The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "lists/lists.h"

namespace cartly {
namespace {

const char* const kWords[] = {"flour", "sugar",  "milk",    "eggs",  "Äpfel",  "butter", "tomatoes",
                              "rice",  "olive",  "oil",     "salt",  "pepper", "garlic", "onions",
                              "beans", "cheese", "yoghurt", "bread", "coffee", "tea",    "lemons"};
const char* const kAmounts[] = {"",      "2 cups ",        "1/2 cup ", "1 can ",     "3 tbsp ",
                                "½ lb ", "1 fluid ounce ", "250 g ",   "(optional) "};

// A list of n items with distinct texts; `salt` makes texts that no earlier
// call produced, so their keys are not cached yet.
List makeList(size_t n, uint32_t seed, const std::string& salt = "") {
  std::mt19937 rng(seed);
  List list = newList("Groceries");
  list.group = "Home";
  list.id = 42;
  for (size_t i = 0; i < n; ++i) {
    std::string text = kAmounts[rng() % std::size(kAmounts)];
    text += kWords[rng() % std::size(kWords)];
    text += ' ';
    text += kWords[rng() % std::size(kWords)];
    text += " #" + salt + std::to_string(i);
    list.items.push_back(
        Item{i % 5 == 0 ? "Dairy" : "", text, int64_t(rng() % 12), rng() % 4 == 0});
  }
  std::shuffle(list.items.begin(), list.items.end(), rng);
  return list;
}

constexpr size_t kSortItems = 10000;

void BM_SortItemsWarm(benchmark::State& state) {
  const List base = makeList(kSortItems, 1);
  List warm = base;
  sortItems(warm);
  List list;
  for (auto _ : state) {
    state.PauseTiming();
    list = base;  // frees the previous copy outside the timing
    state.ResumeTiming();
    sortItems(list);
    benchmark::DoNotOptimize(list.items.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortItems);
}
BENCHMARK(BM_SortItemsWarm)->Unit(benchmark::kMicrosecond);

// The floor: the same keys, already computed, in a plain vector.
void BM_SortPrecomputedKeys(benchmark::State& state) {
  const List base = makeList(kSortItems, 1);
  std::vector<std::pair<bool, std::string>> keys;
  for (const Item& item : base.items) keys.emplace_back(item.checked, sortKey(item.text));
  std::vector<std::pair<bool, std::string>> copy;
  for (auto _ : state) {
    state.PauseTiming();
    copy = keys;
    state.ResumeTiming();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortItems);
}
BENCHMARK(BM_SortPrecomputedKeys)->Unit(benchmark::kMicrosecond);

// Every text new to the key cache: upper-casing, deletions and unit words for
// each item, then the sort.
void BM_SortItemsCold(benchmark::State& state) {
  int round = 0;
  List list;
  for (auto _ : state) {
    state.PauseTiming();
    list = makeList(kSortItems, 1, "cold" + std::to_string(round++) + "-");
    state.ResumeTiming();
    sortItems(list);
    benchmark::DoNotOptimize(list.items.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortItems);
}
BENCHMARK(BM_SortItemsCold)->Unit(benchmark::kMicrosecond)->Iterations(30);

constexpr size_t kJsonItems = 1000;

nlohmann::json toNlohmann(const List& list) {
  nlohmann::json items = nlohmann::json::array();
  for (const Item& it : list.items) {
    items.push_back(nlohmann::json{{"title", it.title},
                                   {"text", it.text},
                                   {"quantity", it.quantity},
                                   {"checked", it.checked}});
  }
  return nlohmann::json{
      {"name", list.name}, {"group", list.group}, {"items", items}, {"id", list.id}};
}

void BM_ToJson(benchmark::State& state) {
  const List list = makeList(kJsonItems, 2);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = toJson(list);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ToJson)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDump(benchmark::State& state) {
  const nlohmann::json doc = toNlohmann(makeList(kJsonItems, 2));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMicrosecond);

void BM_ParseList(benchmark::State& state) {
  const std::string doc = toJson(makeList(kJsonItems, 2));
  for (auto _ : state) {
    auto list = parseList(doc);
    if (!list) state.SkipWithError(list.error().message().c_str());
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseList)->Unit(benchmark::kMicrosecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string doc = toJson(makeList(kJsonItems, 2));
  for (auto _ : state) {
    auto value = nlohmann::json::parse(doc, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) state.SkipWithError("nlohmann parse failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration for the ratios (the median
// when run with repetitions). CPU time, since the machine may be shared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nanos;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        nanos.try_emplace(run.run_name.str(), run.GetAdjustedCPUTime());
      } else if (run.aggregate_name == "median") {
        nanos[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
  }
};

}  // namespace
}  // namespace cartly

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cartly::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
    auto x = reporter.nanos.find(a), y = reporter.nanos.find(b);
    if (x == reporter.nanos.end() || y == reporter.nanos.end()) return;
    std::printf("ratio %-44s %6.2fx  (%s / %s)\n", what, x->second / y->second, a.c_str(),
                b.c_str());
  };
  std::printf("\n");
  ratio("warm sort vs std::sort of keys (<= 1.5x)", "BM_SortItemsWarm", "BM_SortPrecomputedKeys");
  ratio("cold sort vs std::sort of keys", "BM_SortItemsCold/iterations:30",
        "BM_SortPrecomputedKeys");
  ratio("cold sort vs warm sort", "BM_SortItemsCold/iterations:30", "BM_SortItemsWarm");
  ratio("JSON write vs nlohmann dump (time)", "BM_ToJson", "BM_NlohmannDump");
  ratio("JSON read vs nlohmann parse (time)", "BM_ParseList", "BM_NlohmannParse");
  benchmark::Shutdown();
  return 0;
}
