// The three-way merge of one 1,000-item list with 100 changes on each side
// (ticks, edits, additions and removals, the user's and another user's):
// matched by item id and field by field, as lists of a current Mealie are,
// next to the same change matched by text, as a 0.5 server's lists are.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sync/merge.h"

namespace cartly {
namespace {

constexpr int kItems = 1000;
constexpr int kChanges = 100;  // on each side

struct Sides {
  List original, local, upstream;
};

Sides makeSides(bool withDetails) {
  Sides s;
  s.original = newList("Groceries");
  s.original.id = 1;
  for (int i = 0; i < kItems; ++i) {
    Item item{.text = "item " + std::to_string(i), .quantity = 1 + i % 3};
    if (withDetails) {
      item.details = ItemDetails{.id = "id-" + std::to_string(i),
                                 .quantity = static_cast<double>(item.quantity),
                                 .note = item.text,
                                 .position = static_cast<double>(i),
                                 .stamp = "2026-12-01T10:00:00"};
    }
    s.original.items.push_back(std::move(item));
  }
  s.local = s.original;
  s.upstream = s.original;
  // The user: 40 ticks, 20 note edits, 20 removals, 20 additions.
  for (int c = 0; c < 40; ++c) s.local.items[static_cast<size_t>(c * 7)].checked = true;
  for (int c = 0; c < 20; ++c) {
    Item& item = s.local.items[static_cast<size_t>(c * 11 + 3)];
    item.text += " (large)";
    if (withDetails) item.details->note = item.text;
  }
  for (int c = 0; c < 20; ++c) s.local.items.erase(s.local.items.begin() + 900 - c * 13);
  for (int c = 0; c < kChanges - 80; ++c) {
    Item item{.text = "mine " + std::to_string(c), .quantity = 1};
    if (withDetails) {
      item.details = ItemDetails{.id = "mine-" + std::to_string(c),
                                 .position = static_cast<double>(kItems + c)};
    }
    s.local.items.push_back(std::move(item));
  }
  // Another user: 40 ticks, 20 quantity changes, 20 removals, 20 additions.
  for (int c = 0; c < 40; ++c) s.upstream.items[static_cast<size_t>(c * 5 + 1)].checked = true;
  for (int c = 0; c < 20; ++c) {
    Item& item = s.upstream.items[static_cast<size_t>(c * 17 + 2)];
    item.quantity += 1;
    if (withDetails) {
      item.details->quantity += 1;
      item.details->stamp = "2026-12-02T10:00:00";
    }
  }
  for (int c = 0; c < 20; ++c) s.upstream.items.erase(s.upstream.items.begin() + 950 - c * 19);
  for (int c = 0; c < kChanges - 80; ++c) {
    Item item{.text = "theirs " + std::to_string(c), .quantity = 1};
    if (withDetails) {
      item.details = ItemDetails{.id = "theirs-" + std::to_string(c),
                                 .position = static_cast<double>(kItems + 100 + c),
                                 .stamp = "2026-12-02T10:00:00"};
    }
    s.upstream.items.push_back(std::move(item));
  }
  return s;
}

void runMerge(benchmark::State& state, bool withDetails) {
  const Sides s = makeSides(withDetails);
  size_t merged = 0;
  for (auto _ : state) {
    List out = merge(s.local, s.original, s.upstream);
    merged = out.items.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["items"] = static_cast<double>(merged);
}

void BM_MergeById(benchmark::State& state) {
  runMerge(state, true);
}

void BM_MergeByText(benchmark::State& state) {
  runMerge(state, false);
}

}  // namespace
}  // namespace cartly

BENCHMARK(cartly::BM_MergeById)->Unit(benchmark::kMicrosecond);
BENCHMARK(cartly::BM_MergeByText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
