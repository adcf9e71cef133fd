// MarlDb's queue over real collection files: popAll's order and failures, and
// several threads storing, queueing and popping at once.
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "marl_db_fixture.h"

namespace cartly::testing_marl_db {
namespace {

using ::testing::ElementsAre;

// Drives the queue through real files: an entry pairs the key of a cache document with the key of
// an original document, popAll turns both keys into lists for a callback, and the queue file's
// line count shows what is left. A callback error stops popAll and leaves that entry and the ones
// behind it queued, so a later popAll starts again from there. The tests cover a pass that fails
// midway, one after reopening, and passes from several threads.
TEST_F(MarlDbTest, PopAllSendsInQueueOrderAndEmptiesTheQueueFile) {
  auto db = open();
  ASSERT_TRUE(db);
  std::vector<std::string> cacheKeys;
  for (const char* name : {"A", "B", "C"}) {
    auto c =
        db->store(Collection::kCache, list(name, "", 1, {{"", std::string("c-") + name, 1, true}}));
    auto o = db->store(Collection::kOriginal, list(name, "", 1, {}));
    ASSERT_TRUE(c && o);
    ASSERT_TRUE(db->queue(*c, *o));
  }
  // The callback may store into the database while popAll runs.
  std::vector<std::string> sent;
  Status popped = db->popAll([&](List cache, List original) -> Status {
    EXPECT_EQ(cache.name, original.name);
    EXPECT_TRUE(original.items.empty());
    sent.push_back(cache.items.at(0).text);
    if (sent.size() == 2) return fail(Error("server down"));
    return db->store(Collection::kOriginal, cache).has_value() ? Status{} : fail(Error("store"));
  });
  ASSERT_FALSE(popped);
  EXPECT_EQ(popped.error().message(), "callback returned error: server down");
  EXPECT_THAT(sent, ElementsAre("c-A", "c-B"));
  // A was sent and left the queue. B failed on the second call and stays together with C, which
  // was not tried.
  EXPECT_EQ(queued(), 2u);

  sent.clear();
  ASSERT_TRUE(db->popAll([&](List cache, List) -> Status {
    sent.push_back(cache.items.at(0).text);
    return {};
  }));
  EXPECT_THAT(sent, ElementsAre("c-B", "c-C"));
  EXPECT_EQ(readFile(fs::path(dir_) / "queue.coll"), "");

  int calls = 0;
  ASSERT_TRUE(db->popAll([&](List, List) -> Status {
    ++calls;
    return {};
  }));
  EXPECT_EQ(calls, 0);
}

TEST_F(MarlDbTest, DetailsSurviveTheQueueAndReopening) {
  // The original lacks the last item and has another note, so the comparisons fail if popAll swaps
  // its two arguments or loses details.
  const List cache = withDetails("A");
  List original = cache;
  original.items.pop_back();
  original.items[0].details->note = "before";
  {
    // The inner scope lets go of this database before the directory is opened again, so the lists
    // popped below have to come from the files.
    auto db = open();
    ASSERT_TRUE(db);
    auto c = db->store(Collection::kCache, cache);
    auto o = db->store(Collection::kOriginal, original);
    ASSERT_TRUE(c && o);
    ASSERT_TRUE(db->queue(*c, *o));
  }
  auto db = open();
  ASSERT_TRUE(db);
  int calls = 0;
  ASSERT_TRUE(db->popAll([&](List c, List o) -> Status {
    EXPECT_EQ(c, cache);
    EXPECT_EQ(o, original);
    ++calls;
    return {};
  }));
  EXPECT_EQ(calls, 1);
}

// Entries that can't be resolved: see PopAllMovesAnEntryThatCantBeResolvedAsideAndGoesOn
// in marl_db_damage_test.cpp.

TEST_F(MarlDbTest, ConcurrentStoresQueuesAndPops) {
  auto db = open();
  ASSERT_TRUE(db);
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  std::mutex sentMutex;
  std::multiset<std::string> sent;
  auto popAll = [&] {
    Status popped = db->popAll([&](List cache, List) -> Status {
      // Each thread may be running popAll, so callbacks can overlap; the mutex guards the shared
      // set.
      std::lock_guard lock(sentMutex);
      sent.insert(cache.name);
      return {};
    });
    if (!popped) ++failures;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::string name = "list-" + std::to_string(i);
        auto c =
            db->store(Collection::kCache, list(name, "", -1, {{"", std::to_string(t), 1, false}}));
        auto o = db->store(Collection::kOriginal, list(name, "", -1, {}));
        if (!c || !o || !db->queue(*c, *o)) ++failures;
        // Thread 0 pops in rounds 0, 5 and 10, thread 1 in rounds 1, 6 and 11, and so on, so pops
        // fall between other threads' stores.
        if (i % 5 == t % 5) popAll();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Entries queued after the last pop inside the threads are still waiting, so one more pass is
  // needed before counting.
  popAll();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(sent.size(), size_t{kThreads * kRounds});
  for (int i = 0; i < kRounds; ++i) {
    std::string name = "list-" + std::to_string(i);
    EXPECT_EQ(sent.count(name), size_t{kThreads}) << name;
    // get fails when several documents share a name, so success also shows that racing stores of a
    // new name made just one document.
    EXPECT_TRUE(db->get(Collection::kCache, name)) << name;
    EXPECT_TRUE(db->get(Collection::kOriginal, name)) << name;
  }
  EXPECT_EQ(queued(), 0u);
}

}  // namespace
}  // namespace cartly::testing_marl_db
