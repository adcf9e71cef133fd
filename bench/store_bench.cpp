// Cost of Store::save of a 100-item list into the in-memory database, with the
// loop idle and while a synchronisation is stuck inside a server call. The two
// should cost the same: a save never waits for the network. Compare the two
// medians from one run, interleaved so that a busy machine skews both alike:
//   bench_store --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_client.h"

namespace cartly {
namespace {

List groceries() {
  List l{"Groceries", "Home", {}, 3};
  for (int i = 0; i < 100; ++i) {
    l.items.push_back(
        Item{"", std::to_string(i % 7 + 1) + " cups item " + std::to_string(i), i + 1, i % 3 == 0});
  }
  return l;
}

void saveLoop(benchmark::State& state, bool blocked) {
  auto fake = std::make_shared<FakeClient>();
  auto db = newVolatileMemoryDb("bench");
  fake->put(groceries());
  fake->put(List{"Other", "", {}, 4});
  auto store = newStore(fake, db, {.flushInterval = std::chrono::hours(1)});
  store->setOnline(true);
  if (!store->syncNow()) state.SkipWithError("initial sync failed");

  if (blocked) {
    // A change of another list, stuck in Load until the benchmark ends.
    if (!store->save(List{"Other", "", {Item{"", "x", 1, false}}, 4})) {
      state.SkipWithError("save failed");
    }
    fake->blockNext(FakeClient::Op::kLoad);
    store->requestSync();
    if (!fake->waitBlocked(FakeClient::Op::kLoad)) {
      state.SkipWithError("sync did not block");
    }
  }
  List list = groceries();
  for (auto _ : state) {
    list.items[0].checked = !list.items[0].checked;
    Status st = store->save(list);
    benchmark::DoNotOptimize(st);
  }
  if (blocked) fake->release(FakeClient::Op::kLoad);
  store->bye();
}

void BM_SaveLoopIdle(benchmark::State& state) {
  saveLoop(state, false);
}
void BM_SaveDuringBlockedSync(benchmark::State& state) {
  saveLoop(state, true);
}

BENCHMARK(BM_SaveLoopIdle)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveDuringBlockedSync)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace cartly

BENCHMARK_MAIN();
