// Several threads saving, reading and replacing while another pops the queue
// and stores from inside the callback, as the store's loop does.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "storage/app_storage/app_storage_db.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;

TEST(AppStorageDbThreads, ConcurrentSavesPopsAndReplacesLoseNothing) {
  testing::TempDir tmp("appstorage-threads-");
  const fs::path& root = tmp.path();
  auto opened = newAppStorageDb("file://" + root.string(), "cartly-db");
  ASSERT_TRUE(opened) << opened.error().message();
  std::shared_ptr<AppStorageDb> db = *opened;

  constexpr int kWriters = 4;
  constexpr int kSaves = 100;
  constexpr int kNamesPerWriter = 8;
  auto nameOf = [](int w, int k) { return "w" + std::to_string(w) + "/" + std::to_string(k); };
  std::vector<List> everyName;
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kNamesPerWriter; ++k) everyName.push_back(List{nameOf(w, k), "", {}, 1});
  }

  std::atomic<int> failures{0};
  std::atomic<int> queued{0};
  std::atomic<int> popped{0};
  std::atomic<int> writersLeft{kWriters};

  // A pair popped must be the pair that was queued: same name on both sides.
  auto popOnce = [&]() -> Status {
    return db->popAll([&](List cache, List original) -> Status {
      if (cache.name != original.name) ++failures;
      ++popped;
      // The store writes the merged list back from inside the callback.
      Result<std::string> stored = db->store(Collection::kOriginal, cache);
      if (!stored) return fail(stored.error());
      return {};
    });
  };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kSaves; ++i) {
        List l{nameOf(w, i % kNamesPerWriter), "", {Item{"", std::to_string(i), 1, false}}, 1};
        Result<std::string> o = db->store(Collection::kOriginal, l);
        Result<std::string> c = db->store(Collection::kCache, l);
        if (!o || !c || !db->queue(*c, *o)) {
          ++failures;
          continue;
        }
        ++queued;
        Result<List> back = db->get(Collection::kCache, l.name);
        if (!back || back->name != l.name) ++failures;
      }
      --writersLeft;
    });
  }
  threads.emplace_back([&] {
    while (writersLeft.load() > 0) {
      if (!popOnce()) ++failures;
    }
  });
  threads.emplace_back([&] {
    while (writersLeft.load() > 0) {
      int seen = 0;
      if (!db->lists(Collection::kCache, [&](List) { ++seen; })) ++failures;
      // Replacing "original" with every name keeps every queued key valid.
      if (!db->replace(Collection::kOriginal, everyName)) ++failures;
    }
  });
  for (auto& t : threads) t.join();

  ASSERT_TRUE(popOnce());
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(queued.load(), kWriters * kSaves);
  EXPECT_EQ(popped.load(), queued.load());
  EXPECT_TRUE(fs::is_empty(root / "cartly-db" / "queue"));
  size_t files = 0;
  for (auto& e : fs::directory_iterator(root / "cartly-db" / "cache")) files += e.is_regular_file();
  EXPECT_EQ(files, everyName.size());
  for (auto& e : fs::directory_iterator(root / "cartly-db")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp-")) << e.path();
  }
}

}  // namespace
}  // namespace cartly
