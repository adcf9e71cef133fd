// What the durable "being sent" mark costs a synchronisation: the command
// line's database on disk, 100 lists of 20 items on the 0.5 fake server over
// HTTP, 10 changes queued. Each round queues the same 10 changes; in one case
// the walk marks them as it starts (as every synchronisation now does), in
// the other they were marked before the clock started, so the synchronisation
// runs the same steps without that write. Interleave the two in one run:
//   bench_sync_marker --benchmark_enable_random_interleaving=true
// The ratio of the medians is the mark's share of a synchronisation. Also
// the cost of a command-line run's lock on its database folder.
#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <cerrno>

#include <filesystem>
#include <memory>
#include <string>

#include "base/folder_lock.h"
#include "net/sign_in.h"
#include "storage/marl_db/marl_db.h"
#include "sync/store.h"
#include "testing/fake_mealie.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

void syncWithQueuedChanges(benchmark::State& state, bool markedBefore) {
  FakeMealie server{0, MealieApi::k05};
  server.addUser("alice", "secret");
  for (int l = 0; l < 100; ++l) {
    List list{.name = "List " + std::to_string(l), .group = "Bench", .id = l};
    for (int i = 0; i < 20; ++i) {
      list.items.push_back(Item{.text = std::to_string(i) + " cups item " + std::to_string(i),
                                .quantity = i,
                                .checked = i % 3 == 0});
    }
    server.putList(list);
  }
  testing::TempDir tmp{"bench-marker-"};
  auto db = newMarlDb((tmp.path() / "cartly-db").string());
  auto client = signIn({.serverUrl = server.url(), .username = "alice", .password = "secret"});
  if (!db || !client) {
    state.SkipWithError("set-up failed");
    return;
  }
  auto store = newStore(*client, *db, {.flushInterval = std::chrono::hours(1)});
  store->setOnline(true);
  if (!store->syncNow()) state.SkipWithError("first sync failed");
  bool tick = false;
  for (auto _ : state) {
    state.PauseTiming();
    tick = !tick;
    auto lists = store->lists();
    int changed = 0;
    for (auto& [key, list] : lists) {
      if (changed++ == 10) break;
      list.items.front().checked = tick;
      if (!store->save(list)) state.SkipWithError("save failed");
    }
    if (markedBefore) {
      // Marks every entry and sends none.
      (void)(*db)->popAll([](List, List) -> Status { return fail(Error("not now")); });
    }
    state.ResumeTiming();
    if (!store->syncNow()) state.SkipWithError("sync failed");
  }
  store->bye();
}

void BM_SyncMarkingAsItStarts(benchmark::State& state) {
  syncWithQueuedChanges(state, false);
}
void BM_SyncMarkedBefore(benchmark::State& state) {
  syncWithQueuedChanges(state, true);
}

// What a command-line run pays for its lock: the folder made if missing,
// then locked and let go.
void BM_TakeTheDatabaseLock(benchmark::State& state) {
  testing::TempDir tmp{"bench-lock-"};
  const std::string dir = (tmp.path() / "cartly-db").string();
  for (auto _ : state) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) state.SkipWithError("mkdir failed");
    auto lock = FolderLock::take(dir, std::chrono::milliseconds(0));
    if (!lock) state.SkipWithError("lock failed");
  }
}

BENCHMARK(BM_TakeTheDatabaseLock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncMarkingAsItStarts)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SyncMarkedBefore)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace cartly

BENCHMARK_MAIN();
