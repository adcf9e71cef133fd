// The store's writer thread: saves asked by saveLater land in the order
// asked (the last waiting save of a list taking the place of the one before
// it), the lists read meanwhile show them, a synchronisation sends every
// save asked before it, bye stores what waits, and a failure is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_client.h"
#include "testing/holding_db.h"

namespace cartly {
namespace {

using namespace std::chrono_literals;

List listOf(const std::string& name, int64_t id, int n) {
  List list{.name = name, .id = id};
  for (int i = 0; i < n; ++i) list.items.push_back(Item{.text = "item " + std::to_string(i)});
  return list;
}

// Consecutive repeats folded into one.
std::vector<std::string> folded(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) {
    if (out.empty() || out.back() != k) out.push_back(k);
  }
  return out;
}

class WriteBehindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"A", "B"}) {
      List list = listOf(name, name[0] == 'A' ? 1 : 2, 0);
      fake_->put(list);
    }
    ASSERT_TRUE(db_->replace(Collection::kCache, {listOf("A", 1, 0), listOf("B", 2, 0)}));
    ASSERT_TRUE(db_->replace(Collection::kOriginal, {listOf("A", 1, 0), listOf("B", 2, 0)}));
    store_ = newStore(fake_, db_, {.writeBehind = true});
  }
  void TearDown() override {
    db_->letGo();
    store_->bye();
  }

  std::shared_ptr<HoldingDb> db_ = std::make_shared<HoldingDb>();
  std::shared_ptr<FakeClient> fake_ = std::make_shared<FakeClient>();
  std::shared_ptr<Store> store_;
};

TEST_F(WriteBehindTest, SavesLandInOrderAndTheListsShowThemMeanwhile) {
  db_->hold();
  ASSERT_TRUE(store_->saveLater(listOf("A", 1, 1)));
  ASSERT_TRUE(db_->waitArrived(1));  // the writer holds A's first save
  // Waiting: B, then A twice (one entry), then B.
  for (const auto& list :
       {listOf("B", 2, 1), listOf("A", 1, 2), listOf("A", 1, 3), listOf("B", 2, 2)}) {
    ASSERT_TRUE(store_->saveLater(list));
  }
  EXPECT_EQ(store_->savesPending(), 4u);
  // A read now waits for the save in hand, then shows the waiting ones.
  std::map<std::string, List> shown;
  std::thread reading([&] { shown = store_->lists(); });
  db_->letGo();
  reading.join();
  EXPECT_EQ(shown.at("A").items.size(), 3u);
  EXPECT_EQ(shown.at("B").items.size(), 2u);

  store_->waitForSaves();
  EXPECT_EQ(store_->savesPending(), 0u);
  EXPECT_EQ(db_->queuedOrder(), (std::vector<std::string>{"A", "B", "A", "B"}));
  EXPECT_EQ(db_->get(Collection::kCache, "A")->items.size(), 3u);
  EXPECT_EQ(db_->get(Collection::kCache, "B")->items.size(), 2u);
  EXPECT_EQ(store_->queuedLength(), 4u);
}

TEST_F(WriteBehindTest, ASynchronisationSendsEverySaveAskedBeforeIt) {
  store_->setOnline(true);
  db_->hold();
  ASSERT_TRUE(store_->saveLater(listOf("A", 1, 1)));
  ASSERT_TRUE(db_->waitArrived(1));
  ASSERT_TRUE(store_->saveLater(listOf("B", 2, 2)));
  Status synced;
  std::thread sync([&] { synced = store_->syncNow(); });
  db_->letGo();
  sync.join();
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(fake_->list(1)->items.size(), 1u);
  EXPECT_EQ(fake_->list(2)->items.size(), 2u);
  EXPECT_EQ(store_->queuedLength(), 0u);
}

TEST_F(WriteBehindTest, ByeStoresWhatWaitsAndAFailureIsTold) {
  std::mutex mu;
  std::vector<SaveReport> reports;
  store_->setSaveListener([&](const SaveReport& r) {
    std::lock_guard lock(mu);
    reports.push_back(r);
  });
  db_->hold();
  ASSERT_TRUE(store_->saveLater(listOf("A", 1, 1)));
  ASSERT_TRUE(db_->waitArrived(1));
  db_->failing = true;
  ASSERT_TRUE(store_->saveLater(listOf("B", 2, 5)));
  std::thread closing([&] { store_->bye(); });
  db_->letGo();
  closing.join();
  EXPECT_EQ(store_->savesPending(), 0u);
  std::lock_guard lock(mu);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FALSE(reports[0].status);
  EXPECT_EQ(reports[1].listName, "B");
  EXPECT_FALSE(reports[1].status);
  // After bye, a save is stored at once.
  db_->failing = false;
  ASSERT_TRUE(store_->saveLater(listOf("B", 2, 7)));
  EXPECT_EQ(db_->get(Collection::kCache, "B")->items.size(), 7u);
}

// Many saves from the session's thread while synchronisations run and the
// lists are read: every save lands, in order, and the last of each list is
// what the database holds.
TEST_F(WriteBehindTest, StressSavesSyncsAndReadsTogether) {
  store_->setOnline(true);
  std::atomic<bool> done{false};
  std::thread syncing([&] {
    while (!done) {
      store_->requestSync();
      (void)store_->lists();
      std::this_thread::yield();
    }
  });
  std::vector<std::string> asked;
  for (int i = 1; i <= 300; ++i) {
    const bool a = i % 3 != 0;
    ASSERT_TRUE(store_->saveLater(listOf(a ? "A" : "B", a ? 1 : 2, i % 17)));
    asked.push_back(a ? "A" : "B");
    if (i % 50 == 0) (void)store_->lists();
  }
  store_->waitForSaves();
  done = true;
  syncing.join();
  // Every save landed, in order; one folded into the next only where they
  // were of one list.
  EXPECT_EQ(folded(db_->queuedOrder()), folded(asked));
  EXPECT_EQ(db_->get(Collection::kCache, "A")->items.size(), 299u % 17);
  EXPECT_EQ(db_->get(Collection::kCache, "B")->items.size(), 300u % 17);
  ASSERT_TRUE(store_->syncNow());
  EXPECT_EQ(fake_->list(1)->items.size(), 299u % 17);
  EXPECT_EQ(fake_->list(2)->items.size(), 300u % 17);
}

// The loop's synchronisations tell their reports while the session's thread
// saves behind itself from the copies it shows, taking a report's lists only
// when showing() lets it, and another user adds to a third list: every item
// the window added is on the server once, and the other user's are kept.
TEST_F(WriteBehindTest, StressReportsShownWhileSavingBehind) {
  fake_->put(listOf("C", 3, 0));
  std::mutex mu;
  std::vector<SyncReport> arrived;
  store_->setReportListener([&](const SyncReport& report) {
    std::lock_guard lock(mu);
    arrived.push_back(report);
  });
  store_->setOnline(true);
  constexpr int kTheirs = 100;
  constexpr int kMine = 200;
  std::thread other([&] {
    for (int i = 0; i < kTheirs; ++i) {
      List theirs = *fake_->list(3);
      theirs.items.push_back(Item{.text = "theirs " + std::to_string(i)});
      fake_->put(theirs);
      store_->requestSync();
    }
  });
  std::map<std::string, List> shown = store_->lists();
  for (int i = 0; i < kMine; ++i) {
    std::vector<SyncReport> reports;
    {
      std::lock_guard lock(mu);
      reports.swap(arrived);
    }
    for (const SyncReport& report : reports) {
      if (!store_->showing(report)) continue;
      for (const List& list : report.changed) shown[listKey(list)] = list;
      for (const std::string& key : report.removedKeys) shown.erase(key);
    }
    List& list = shown.at(i % 2 == 0 ? "A" : "B");
    list.items.push_back(Item{.text = "mine " + std::to_string(i)});
    ASSERT_TRUE(store_->saveLater(list));
    if (i % 20 == 0) store_->waitForSaves();  // lets a report find nothing on its way
  }
  other.join();
  store_->waitForSaves();
  ASSERT_TRUE(store_->syncNow());
  store_->bye();  // no report after this test's locals are gone

  for (int i = 0; i < kMine; ++i) {
    const List onServer = *fake_->list(i % 2 == 0 ? 1 : 2);
    const std::string text = "mine " + std::to_string(i);
    EXPECT_EQ(std::count_if(onServer.items.begin(), onServer.items.end(),
                            [&](const Item& item) { return item.text == text; }),
              1)
        << text;
  }
  EXPECT_EQ(fake_->list(3)->items.size(), static_cast<size_t>(kTheirs));
}

}  // namespace
}  // namespace cartly
