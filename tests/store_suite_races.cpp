// The store suite: saves, reads and synchronisations that overlap.
#include <atomic>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store_suite.h"

namespace cartly::testing_store {

// (a) The user saves again while the same list's change is in Load or Save.
TEST_P(StoreSuite, SaveDuringUploadOfTheSameListIsKeptAndSentNext) {
  for (Op op : {Op::kLoad, Op::kSave}) {
    SCOPED_TRACE(op == Op::kLoad ? "during Load" : "during Save");
    ASSERT_NO_FATAL_FAILURE(freshWorld());
    fake_->put(list("Groceries", {"Eggs"}, 3));
    auto store = newStore();
    ASSERT_TRUE(store->syncNow());

    ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk"}, 3)));
    fake_->blockNext(op);
    auto syncing = std::async(std::launch::async, [&] { return store->syncNow(); });
    ASSERT_TRUE(fake_->waitBlocked(op));
    List newer = list("Groceries", {"+Eggs", "Milk", "Tea"}, 3);
    ASSERT_TRUE(store->save(newer));
    fake_->release(op);
    ASSERT_TRUE(syncing.get());

    EXPECT_EQ(specs(store->lists().at("Groceries")), specs(newer)) << "the save was overwritten";
    fake_->put(list("Groceries", {"Milk", "Eggs", "Bread"}, 3));  // someone else adds Bread
    ASSERT_TRUE(store->syncNow());
    EXPECT_THAT(specs(onServer("Groceries")),
                ::testing::ElementsAre("+Eggs", "Bread", "Milk", "Tea"));
    EXPECT_EQ(specs(store->lists().at("Groceries")), specs(onServer("Groceries")));
    store->bye();
  }
}

// (b) The user saves while the synchronisation fetches every list.
TEST_P(StoreSuite, SaveDuringTheFinalFetchIsNotReplaced) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());
  ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk"}, 3)));
  fake_->blockNext(Op::kLists);
  auto syncing = std::async(std::launch::async, [&] { return store->syncNow(); });
  ASSERT_TRUE(fake_->waitBlocked(Op::kLists));
  ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk", "Tea"}, 3)));
  fake_->release(Op::kLists);
  ASSERT_TRUE(syncing.get());

  EXPECT_THAT(specs(store->lists().at("Groceries")), ::testing::ElementsAre("Eggs", "Milk", "Tea"));
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Milk", "Tea"));
}

// (c) addList succeeded, Load failed; the window saves the list again with
// ID -1; the retry must not create a second list.
TEST_P(StoreSuite, NewListIsNotCreatedTwiceAfterAFailedLoad) {
  auto store = newStore();
  ASSERT_TRUE(store->save(list("Party", {"Chips"}, -1)));
  fake_->failNext(Op::kLoad, Error("timed out"));
  ASSERT_FALSE(store->syncNow());
  ASSERT_EQ(fake_->named("Party").size(), 1u);

  ASSERT_TRUE(store->save(list("Party", {"Chips", "Dip"}, -1)));
  ASSERT_TRUE(store->syncNow());
  ASSERT_TRUE(store->save(list("Party", {"Chips", "Dip", "Salsa"}, -1)));  // still the old copy
  ASSERT_TRUE(store->save(list("Party", {}, -1)));  // adding the list again changes nothing
  ASSERT_TRUE(store->syncNow());

  EXPECT_EQ(fake_->count(Op::kAddList), 1);
  EXPECT_THAT(specs(onServer("Party")), ::testing::ElementsAre("Chips", "Dip", "Salsa"));
  EXPECT_EQ(store->lists().at("Party").id, onServer("Party").id);
}

// (d) The window's calls never wait for a server call in progress.
TEST_P(StoreSuite, SaveAndListsDoNotWaitForTheNetwork) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());
  ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk"}, 3)));
  for (Op op : {Op::kLoad, Op::kSave, Op::kLists}) {
    fake_->blockNext(op);
    store->requestSync();
    ASSERT_TRUE(fake_->waitBlocked(op));
    auto saved = std::async(std::launch::async, [&] {
      auto lists = store->lists();
      List l = lists.at("Groceries");
      l.items.push_back(Item{"", "Tea" + std::to_string(static_cast<int>(op)), 1, false});
      return store->save(l);
    });
    const bool returned = saved.wait_for(10s) == std::future_status::ready;
    fake_->release(op);
    ASSERT_TRUE(returned) << "Save waited for the blocked call";
    EXPECT_TRUE(saved.get());
    // Nothing else of this pass may block: make sure it ended.
    ASSERT_TRUE(store->syncNow());
    if (op == Op::kLoad) {
      ASSERT_TRUE(store->save(store->lists().at("Groceries")));
    }
  }
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(specs(onServer("Groceries")),
              ::testing::ElementsAre("Eggs", "Milk", "Tea1", "Tea2", "Tea3"));
}

// (e) An explicit synchronisation never overlaps the loop's.
TEST_P(StoreSuite, BlockingSyncWaitsForTheLoopsSync) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());
  ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk"}, 3)));
  fake_->blockNext(Op::kLoad);
  store->requestSync();
  ASSERT_TRUE(fake_->waitBlocked(Op::kLoad));
  const size_t callsBefore = fake_->calls().size();
  ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk", "Tea"}, 3)));
  auto explicitSync = std::async(std::launch::async, [&] { return store->syncNow(); });
  EXPECT_FALSE(
      fake_->waitCalls([&](const auto& calls) { return calls.size() > callsBefore; }, 200ms))
      << "the explicit synchronisation called the server during the loop's";
  fake_->release(Op::kLoad);
  ASSERT_TRUE(explicitSync.get());
  ASSERT_TRUE(outcomes_.waitFor(3));
  EXPECT_EQ(fake_->maxInFlight(), 1);
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Milk", "Tea"));
}

// Several windows' worth of saves against a fast loop, explicit
// synchronisations and a flaky server: every save ends up on the server.
TEST_P(StoreSuite, StressEverySaveReachesTheServer) {
  fake_->put(list("L0", {"seed0"}, 1));
  fake_->put(list("L1", {"seed1"}, 2));
  auto store = newStore(1ms);
  ASSERT_TRUE(store->syncNow());
  fake_->failRandomly(0.2, 20261215);

  constexpr int kSavers = 4, kSaves = 120;
  std::vector<List> finals(kSavers);
  std::atomic<bool> saving{true};
  std::thread syncer([&] {
    for (int i = 0; saving.load(); ++i) {
      if (i % 2) {
        (void)store->syncNow();
      } else {
        store->requestSync();
      }
    }
  });
  std::vector<std::thread> savers;
  for (int t = 0; t < kSavers; ++t) {
    savers.emplace_back([&, t] {
      std::mt19937 rng(t);
      const std::string name = "L" + std::to_string(t);
      // Lists L0 and L1 exist on the server; L2 and L3 are new.
      List mine = t < 2 ? store->lists().at(name) : list(name, {}, -1);
      for (int i = 0; i < kSaves; ++i) {
        mine.items.push_back(Item{"", name + "-" + std::to_string(i), 1, false});
        if (rng() % 3 == 0) {
          auto& it = mine.items[rng() % mine.items.size()];
          it.checked = !it.checked;
        }
        ASSERT_TRUE(store->save(mine));
      }
      finals[t] = mine;
    });
  }
  for (auto& t : savers) t.join();
  saving = false;
  syncer.join();

  fake_->failRandomly(0, 0);
  ASSERT_TRUE(store->syncNow());
  for (const auto& mine : finals) {
    EXPECT_EQ(specs(onServer(mine.name)), specs(mine)) << mine.name;
    EXPECT_EQ(specs(store->lists().at(mine.name)), specs(mine)) << mine.name;
  }
  EXPECT_EQ(fake_->serverLists().size(), size_t{kSavers});
}

}  // namespace cartly::testing_store
