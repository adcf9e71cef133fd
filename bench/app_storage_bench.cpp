// The app-storage database on a real file system (the temporary directory).
//
// BM_SaveAppStorage is one Store::save of a 100-item list (read the original,
// store the original, the list and a queue entry, each flushed to the device
// before its rename and its directory after it); BM_ThreeFilesTempRename
// writes three files of the same sizes with plain write-temp-fsync-and-rename,
// the floor for any durable crash-safe layout. Compare their medians from one
// run, interleaved (the target is a ratio of at most 1.5):
//   bench_appstorage --benchmark_enable_random_interleaving=true
// BM_PopAll gives the cost per queue entry of popAll with 100 queued changes
// over 1,000 stored lists (sec_per_entry).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "storage/app_storage/app_storage_db.h"
#include "sync/no_network_client.h"
#include "sync/store.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;

List groceries(const std::string& name = "Groceries") {
  List l{name, "Home", {}, 3};
  for (int i = 0; i < 100; ++i) {
    l.items.push_back(
        Item{"", std::to_string(i % 7 + 1) + " cups item " + std::to_string(i), i + 1, i % 3 == 0});
  }
  return l;
}

using testing::TempDir;

// Each benchmark works in a fresh directory, removed with everything in it
// when the benchmark ends.
constexpr const char* kDirPrefix = "appstorage-bench-";

std::shared_ptr<AppStorageDb> openDb(benchmark::State& state, const TempDir& dir) {
  auto db = newAppStorageDb("file://" + dir.path().string(), "cartly-db");
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return nullptr;
  }
  return *db;
}

void BM_SaveAppStorage(benchmark::State& state) {
  TempDir dir(kDirPrefix);
  auto db = openDb(state, dir);
  if (!db) return;
  if (!db->store(Collection::kOriginal, groceries())) state.SkipWithError("store failed");
  auto store = newStore(newNoNetworkClient(), db, {.flushInterval = std::chrono::hours(1)});
  List list = groceries();
  for (auto _ : state) {
    list.items[0].checked = !list.items[0].checked;
    Status st = store->save(list);
    if (!st) state.SkipWithError(st.error().message().c_str());
  }
  store->bye();
}

bool writeTempRename(const fs::path& temp, const fs::path& target, const std::string& data) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temp.c_str(), target.c_str()) == 0;
}

void BM_ThreeFilesTempRename(benchmark::State& state) {
  TempDir dir(kDirPrefix);
  for (const char* d : {"cache", "original", "queue"}) fs::create_directory(dir.path() / d);
  List list = groceries();
  const std::string original = toJson(list);
  list.items[0].checked = !list.items[0].checked;
  const std::string cache = toJson(list);
  const std::string entry =
      R"({"cache":"01M9X09MCQBZ2Z5G23ZZ53F69H","original":"01M9X09MCQBZ2Z5G23ZZ53F69J"})";
  const fs::path temp = dir.path() / ".tmp";
  const fs::path originalFile = dir.path() / "original" / "01M9X09MCQBZ2Z5G23ZZ53F69J.Groceries";
  const fs::path cacheFile = dir.path() / "cache" / "01M9X09MCQBZ2Z5G23ZZ53F69H.Groceries";
  uint64_t n = 0;
  for (auto _ : state) {
    const fs::path entryFile = dir.path() / "queue" / std::to_string(++n);
    if (!writeTempRename(temp, originalFile, original) ||
        !writeTempRename(temp, cacheFile, cache) || !writeTempRename(temp, entryFile, entry)) {
      state.SkipWithError("write failed");
    }
  }
}

void BM_PopAll(benchmark::State& state) {
  constexpr int kLists = 1000;
  constexpr int kQueued = 100;
  TempDir dir(kDirPrefix);
  auto db = openDb(state, dir);
  if (!db) return;
  std::vector<std::pair<std::string, std::string>> keys;
  for (int i = 0; i < kLists; ++i) {
    List l = groceries("List " + std::to_string(i));
    l.items.resize(20);
    auto c = db->store(Collection::kCache, l);
    auto o = db->store(Collection::kOriginal, l);
    if (!c || !o) return state.SkipWithError("store failed");
    keys.emplace_back(*c, *o);
  }
  int64_t popped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kQueued; ++i) {
      const auto& [c, o] = keys[static_cast<size_t>(i * (kLists / kQueued))];
      if (!db->queue(c, o)) state.SkipWithError("queue failed");
    }
    state.ResumeTiming();
    Status st = db->popAll([&](List cache, List original) -> Status {
      benchmark::DoNotOptimize(cache);
      benchmark::DoNotOptimize(original);
      ++popped;
      return {};
    });
    if (!st) state.SkipWithError(st.error().message().c_str());
  }
  state.counters["sec_per_entry"] = benchmark::Counter(
      static_cast<double>(popped), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SaveAppStorage)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ThreeFilesTempRename)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PopAll)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace cartly

BENCHMARK_MAIN();
