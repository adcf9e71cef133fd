// The store's behaviour and race suites, written against any list database.
// A test file instantiates them for one database with a factory that builds
// it in a fresh temporary directory:
//
//   #include "store_suite.h"
//   INSTANTIATE_TEST_SUITE_P(MyDB, StoreSuite, ::testing::Values(cartly::testing_store::DBFactory{
//       "MyDB", [](const std::string& dir) -> std::shared_ptr<cartly::DB> { ... }}));
//
// The server is a FakeClient; every case checks what the server ends up with.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "sync/nonetworkclient.h"
#include "sync/store.h"
#include "testing/fake_client.h"

namespace cartly::testing_store {

using namespace std::chrono_literals;
using Op = FakeClient::Op;

struct DBFactory {
  std::string name;
  std::function<std::shared_ptr<DB>(const std::string& dir)> make;
};

inline void PrintTo(const DBFactory& f, std::ostream* os) {
  *os << f.name;
}

// "Eggs" is an open item, "+Eggs" a ticked one.
inline List list(std::string name, std::vector<std::string> specs, int64_t id) {
  List l{std::move(name), "", {}, id};
  for (auto& s : specs) {
    bool ticked = s.starts_with('+');
    l.Items.push_back(Item{"", ticked ? s.substr(1) : s, 1, ticked});
  }
  return l;
}

// The items as specs, sorted, so that lists compare without regard to order.
inline std::vector<std::string> specs(const List& l) {
  std::vector<std::string> out;
  for (const auto& it : l.Items) out.push_back((it.Checked ? "+" : "") + it.Text);
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every result the listener was given, with the thread and time it came.
class Outcomes {
 public:
  Store::Listener listener() {
    return [this](const Status& st) {
      std::lock_guard lock(mu_);
      results_.push_back(st);
      threads_.push_back(std::this_thread::get_id());
      times_.push_back(std::chrono::steady_clock::now());
      cv_.notify_all();
    };
  }
  bool waitFor(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return results_.size() >= n; });
  }
  size_t size() {
    std::lock_guard lock(mu_);
    return results_.size();
  }
  Status at(size_t i) {
    std::lock_guard lock(mu_);
    return results_.at(i);
  }
  std::thread::id threadAt(size_t i) {
    std::lock_guard lock(mu_);
    return threads_.at(i);
  }
  std::chrono::steady_clock::time_point timeAt(size_t i) {
    std::lock_guard lock(mu_);
    return times_.at(i);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Status> results_;
  std::vector<std::thread::id> threads_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    setLogSink([this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { setLogSink(nullptr); }
  std::string all() {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += l;
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class StoreSuite : public ::testing::TestWithParam<DBFactory> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "cartly-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    db_ = GetParam().make(dir_);
    ASSERT_NE(db_, nullptr);
    fake_ = std::make_shared<FakeClient>();
  }
  void TearDown() override {
    for (auto& s : stores_) s->Bye();
    stores_.clear();
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // An online store over the fake, its loop timed at `interval`.
  std::shared_ptr<Store> newStore(std::chrono::nanoseconds interval = 1h) {
    auto store = NewStore(fake_, db_, {.flushInterval = interval});
    store->SetListener(outcomes_.listener());
    store->IsOnline = true;
    stores_.push_back(store);
    return store;
  }

  // The one server list named `name`; fails the test if there are more.
  List onServer(const std::string& name) {
    auto found = fake_->named(name);
    EXPECT_EQ(found.size(), 1u) << "server lists named " << name;
    return found.empty() ? List{} : found.front();
  }

  std::string dir_;
  std::shared_ptr<DB> db_;
  std::shared_ptr<FakeClient> fake_;
  Outcomes outcomes_;
  std::vector<std::shared_ptr<Store>> stores_;
};

// --- Behaviour -------------------------------------------------------------

TEST_P(StoreSuite, OfflineStoreQueuesAndSendsNothing) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->SyncNow());
  store->IsOnline = false;

  ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Milk"}, 3)));
  fake_->clearCalls();
  const size_t told = outcomes_.size();
  ASSERT_TRUE(store->SyncNow());
  store->RequestSync();
  ASSERT_TRUE(store->SyncNow());  // the loop has taken the request and is idle again
  EXPECT_TRUE(fake_->calls().empty());
  EXPECT_EQ(outcomes_.size(), told);
  EXPECT_THAT(specs(store->Lists().at("Groceries")), ::testing::ElementsAre("Eggs", "Milk"));

  store->IsOnline = true;  // the queue kept the change
  ASSERT_TRUE(store->SyncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Milk"));
}

TEST_P(StoreSuite, SyncSendsMergedChangesThenRefetchesEverything) {
  fake_->put(list("Groceries", {"Eggs", "Flour"}, 3));
  fake_->put(list("Hardware", {"Nails"}, 5));
  auto store = newStore();
  ASSERT_TRUE(store->SyncNow());  // an empty queue still fetches every list
  ASSERT_THAT(store->Lists(), ::testing::SizeIs(2));
  EXPECT_EQ(fake_->count(Op::Lists), 1);
  EXPECT_EQ(fake_->count(Op::Load), 0);

  ASSERT_TRUE(store->Save(list("Groceries", {"Flour", "Milk", "+Eggs"}, 3)));
  fake_->put(list("Groceries", {"Eggs", "Flour", "Bread"}, 3));  // someone else added Bread
  fake_->put(list("Garden", {"Seeds"}, 9));
  ASSERT_TRUE(store->SyncNow());

  EXPECT_EQ(onServer("Groceries").Items,
            list("Groceries", {"Milk", "+Eggs", "Flour", "Bread"}, 3).Items);
  auto local = store->Lists();
  ASSERT_THAT(local, ::testing::SizeIs(3));
  EXPECT_EQ(local.at("Garden").ID, 9);
  // Handed out in item order: open items by key, ticked ones last.
  EXPECT_EQ(local.at("Groceries").Items, list("", {"Bread", "Flour", "Milk", "+Eggs"}, 0).Items);
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_TRUE(outcomes_.at(0));
  EXPECT_TRUE(outcomes_.at(1));
}

TEST_P(StoreSuite, NewListIsCreatedOnceAndTakesTheServersID) {
  fake_->put(list("Other", {}, 41));
  auto store = newStore();
  ASSERT_TRUE(store->Save(list("Party", {"Chips", "+Dip"}, -1)));
  ASSERT_TRUE(store->SyncNow());
  ASSERT_TRUE(store->SyncNow());

  EXPECT_EQ(fake_->count(Op::AddList), 1);
  List server = onServer("Party");
  EXPECT_EQ(server.ID, 42);
  EXPECT_THAT(specs(server), ::testing::ElementsAre("+Dip", "Chips"));
  EXPECT_EQ(store->Lists().at("Party").ID, 42);
}

TEST_P(StoreSuite, TransientFailuresKeepTheChangeQueued) {
  struct Case {
    const char* what;
    Op op;
    Error err;
  };
  const Case cases[] = {
      {"AddList transport", Op::AddList, Error("connection refused")},
      {"AddList 500", Op::AddList, FakeClient::statusError(500)},
      {"Load time-out", Op::Load, Error("timed out")},
      {"Load 401", Op::Load, FakeClient::statusError(401)},
      {"Save 503", Op::Save, FakeClient::statusError(503)},
      {"Save transport", Op::Save, Error("connection reset")},
      {"Lists", Op::Lists, Error("connection reset")},
  };
  int n = 0;
  auto store = newStore();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "L" + std::to_string(n++);
    ASSERT_TRUE(store->Save(list(name, {"Tea"}, -1)));
    fake_->failNext(c.op, c.err);
    const size_t told = outcomes_.size();
    Status st = store->SyncNow();
    ASSERT_FALSE(st);
    EXPECT_TRUE(is(st.error(), c.err));
    ASSERT_EQ(outcomes_.size(), told + 1);
    EXPECT_TRUE(is(outcomes_.at(told).error(), c.err));
    EXPECT_THAT(st.error().message(), ::testing::HasSubstr(c.err.message()));
    // Still shown locally, still queued, and sent once the server is back.
    EXPECT_THAT(store->Lists(), ::testing::Contains(::testing::Key(name)));
    ASSERT_TRUE(store->SyncNow());
    EXPECT_THAT(specs(onServer(name)), ::testing::ElementsAre("Tea"));
  }
  EXPECT_EQ(fake_->count(Op::AddList), n + 2);  // two cases failed in AddList itself
}

TEST_P(StoreSuite, RefusedOrVanishedChangesAreDroppedWithALogLine) {
  struct Case {
    const char* what;
    std::function<void(FakeClient&)> arrange;
    const char* logged;
  };
  const Case cases[] = {
      {"Save refused 422",
       [](FakeClient& f) { f.failNext(Op::Save, FakeClient::statusError(422)); },
       "error flushing queue: fake server: status 422"},
      {"Save refused 405",
       [](FakeClient& f) { f.failNext(Op::Save, FakeClient::statusError(405)); },
       "error flushing queue: fake server: status 405"},
      {"Save gone 404", [](FakeClient& f) { f.failNext(Op::Save, FakeClient::statusError(404)); },
       "error flushing queue: fake server: status 404"},
      {"Load gone 404", [](FakeClient& f) { f.failNext(Op::Load, FakeClient::statusError(404)); },
       "status 404"},
      {"Load gives the empty list", [](FakeClient& f) { f.erase(3); }, "no longer exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_ = std::make_shared<FakeClient>();
    fake_->put(list("Groceries", {"Eggs"}, 3));
    auto store = newStore();
    ASSERT_TRUE(store->SyncNow());
    ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Milk"}, 3)));
    c.arrange(*fake_);
    LogCapture log;
    ASSERT_TRUE(store->SyncNow());
    EXPECT_THAT(log.all(), ::testing::HasSubstr(c.logged));
    for (const auto& call : fake_->calls()) {
      if (call.op == Op::Save) {
        EXPECT_EQ(call.id, 3) << "a PUT went to another list";
      }
    }
    // Dropped: the next synchronisation sends nothing.
    fake_->clearCalls();
    ASSERT_TRUE(store->SyncNow());
    EXPECT_EQ(fake_->count(Op::Load) + fake_->count(Op::Save), 0);
    // The local copies follow the server again.
    auto server = fake_->list(3);
    if (server) {
      EXPECT_EQ(store->Lists().at("Groceries").Items, server->Items);
    } else {
      EXPECT_THAT(store->Lists(), ::testing::Not(::testing::Contains(::testing::Key("Groceries"))));
    }
    store->Bye();
  }
}

TEST_P(StoreSuite, NewListTheServerCannotTakeIsDroppedNotRetried) {
  struct Case {
    const char* name;
    bool refused;  // the server answers 422; otherwise it is never asked
    int addListCalls;
  } cases[] = {{"Bad", true, 1}, {"", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = std::make_shared<FakeClient>();
    auto store = newStore();
    if (c.refused) fake_->failNext(Op::AddList, FakeClient::statusError(422));
    ASSERT_TRUE(store->Save(list(c.name, {"x"}, -1)));
    ASSERT_TRUE(store->Save(list("Good", {"y"}, -1)));  // queued behind it
    LogCapture log;
    ASSERT_TRUE(store->SyncNow());
    EXPECT_THAT(log.all(), ::testing::HasSubstr("dropping queued change"));
    ASSERT_TRUE(store->SyncNow());
    EXPECT_EQ(fake_->count(Op::AddList), c.addListCalls + 1);
    ASSERT_EQ(fake_->lists().size(), 1u);
    EXPECT_THAT(specs(onServer("Good")), ::testing::ElementsAre("y"));
    store->Bye();
  }
}

TEST_P(StoreSuite, OfflineClientKeepsTheQueueUntilARealClientTakesOver) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->SyncNow());
  store->SetClient(NewNoNetworkClient());
  ASSERT_TRUE(store->Save(list("Groceries", {"+Eggs"}, 3)));
  ASSERT_TRUE(store->Save(list("New", {"Tea"}, -1)));
  for (int i = 0; i < 2; ++i) {
    Status st = store->SyncNow();
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().message(), ::testing::HasSubstr("not connected to a server"));
  }
  store->SetClient(fake_);
  ASSERT_TRUE(store->SyncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("+Eggs"));
  EXPECT_THAT(specs(onServer("New")), ::testing::ElementsAre("Tea"));
}

TEST_P(StoreSuite, RequestedFlushRunsOnTheLoopAndAfterByeReturnsAtOnce) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  store->RequestSync();
  ASSERT_TRUE(outcomes_.waitFor(1));
  EXPECT_TRUE(outcomes_.at(0));
  EXPECT_NE(outcomes_.threadAt(0), std::this_thread::get_id());
  EXPECT_THAT(store->Lists(), ::testing::Contains(::testing::Key("Groceries")));

  store->Bye();
  store->RequestSync();  // nobody takes it: must not hang
  ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Jam"}, 3)));
  ASSERT_TRUE(store->SyncNow());  // an explicit synchronisation still works
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Jam"));
}

TEST_P(StoreSuite, NextTimedFlushIsAFullIntervalAfterARequestedOne) {
  constexpr auto kInterval = 300ms;
  auto store = newStore(kInterval);
  for (int round = 0; round < 2; ++round) {
    store->RequestSync();
    // No synchronisation runs while the request is made (the first round
    // starts idle, the second right after a timed pass), so every one that
    // reported before now ran earlier, and the next one is the requested one.
    const auto taken = std::chrono::steady_clock::now();
    size_t requested = 0;
    ASSERT_TRUE(outcomes_.waitFor(1));
    while (outcomes_.timeAt(requested) < taken) ASSERT_TRUE(outcomes_.waitFor(++requested + 1));
    ASSERT_TRUE(outcomes_.waitFor(requested + 2)) << "the timer never fired";
    EXPECT_GE(outcomes_.timeAt(requested + 1) - outcomes_.timeAt(requested), kInterval);
  }
}

TEST_P(StoreSuite, RequestDuringASyncReturnsAtOnceThenAnotherSyncFollows) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  fake_->blockNext(Op::Lists);
  store->RequestSync();
  ASSERT_TRUE(fake_->waitBlocked(Op::Lists));
  // The loop is stuck in the network: further requests neither wait for it
  // nor pile up, they fold into the one pass that follows.
  store->RequestSync();
  store->RequestSync();
  EXPECT_EQ(outcomes_.size(), 0u);
  fake_->release(Op::Lists);
  ASSERT_TRUE(outcomes_.waitFor(2));
  EXPECT_EQ(fake_->count(Op::Lists), 2);
  EXPECT_EQ(fake_->maxInFlight(), 1);
}

// The window edits the copy it last read from the store; a synchronisation
// may have moved the local collections on before the window reads them again.
TEST_P(StoreSuite, SaveOfACopyReadBeforeTheLastSyncKeepsOthersChanges) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->SyncNow());

  // Fetched change: someone else adds Bread; the window still shows [Eggs].
  List shown = store->Lists().at("Groceries");
  fake_->put(list("Groceries", {"Eggs", "Bread"}, 3));
  ASSERT_TRUE(store->SyncNow());
  shown.Items.push_back(Item{"", "Milk", 1, false});
  ASSERT_TRUE(store->Save(shown));
  ASSERT_TRUE(store->SyncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Bread", "Eggs", "Milk"));

  // Sent change: the window's own save went out merged with someone else's
  // Jam, and the window edits its pre-merge copy again.
  shown = store->Lists().at("Groceries");
  shown.Items.push_back(Item{"", "Tea", 1, false});
  ASSERT_TRUE(store->Save(shown));
  fake_->put(list("Groceries", {"Eggs", "Bread", "Milk", "Jam"}, 3));
  ASSERT_TRUE(store->SyncNow());
  shown.Items.push_back(Item{"", "Salt", 1, false});
  ASSERT_TRUE(store->Save(shown));
  ASSERT_TRUE(store->SyncNow());
  EXPECT_THAT(specs(onServer("Groceries")),
              ::testing::ElementsAre("Bread", "Eggs", "Jam", "Milk", "Salt", "Tea"));

  // Once the window has read the lists again, its removals count as such.
  shown = store->Lists().at("Groceries");
  std::erase_if(shown.Items, [](const Item& it) { return it.Text == "Jam"; });
  ASSERT_TRUE(store->Save(shown));
  ASSERT_TRUE(store->SyncNow());
  EXPECT_THAT(specs(onServer("Groceries")),
              ::testing::ElementsAre("Bread", "Eggs", "Milk", "Salt", "Tea"));
}

// --- Races -----------------------------------------------------------------

// (a) The user saves again while the same list's change is in Load or Save.
TEST_P(StoreSuite, SaveDuringUploadOfTheSameListIsKeptAndSentNext) {
  for (Op op : {Op::Load, Op::Save}) {
    SCOPED_TRACE(op == Op::Load ? "during Load" : "during Save");
    fake_ = std::make_shared<FakeClient>();
    fake_->put(list("Groceries", {"Eggs"}, 3));
    auto store = newStore();
    ASSERT_TRUE(store->SyncNow());

    ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Milk"}, 3)));
    fake_->blockNext(op);
    auto syncing = std::async(std::launch::async, [&] { return store->SyncNow(); });
    ASSERT_TRUE(fake_->waitBlocked(op));
    List newer = list("Groceries", {"+Eggs", "Milk", "Tea"}, 3);
    ASSERT_TRUE(store->Save(newer));
    fake_->release(op);
    ASSERT_TRUE(syncing.get());

    EXPECT_EQ(specs(store->Lists().at("Groceries")), specs(newer)) << "the save was overwritten";
    fake_->put(list("Groceries", {"Milk", "Eggs", "Bread"}, 3));  // someone else adds Bread
    ASSERT_TRUE(store->SyncNow());
    EXPECT_THAT(specs(onServer("Groceries")),
                ::testing::ElementsAre("+Eggs", "Bread", "Milk", "Tea"));
    EXPECT_EQ(specs(store->Lists().at("Groceries")), specs(onServer("Groceries")));
    store->Bye();
  }
}

// (b) The user saves while the synchronisation fetches every list.
TEST_P(StoreSuite, SaveDuringTheFinalFetchIsNotReplaced) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->SyncNow());
  ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Milk"}, 3)));
  fake_->blockNext(Op::Lists);
  auto syncing = std::async(std::launch::async, [&] { return store->SyncNow(); });
  ASSERT_TRUE(fake_->waitBlocked(Op::Lists));
  ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Milk", "Tea"}, 3)));
  fake_->release(Op::Lists);
  ASSERT_TRUE(syncing.get());

  EXPECT_THAT(specs(store->Lists().at("Groceries")), ::testing::ElementsAre("Eggs", "Milk", "Tea"));
  ASSERT_TRUE(store->SyncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Milk", "Tea"));
}

// (c) AddList succeeded, Load failed; the window saves the list again with
// ID -1; the retry must not create a second list.
TEST_P(StoreSuite, NewListIsNotCreatedTwiceAfterAFailedLoad) {
  auto store = newStore();
  ASSERT_TRUE(store->Save(list("Party", {"Chips"}, -1)));
  fake_->failNext(Op::Load, Error("timed out"));
  ASSERT_FALSE(store->SyncNow());
  ASSERT_EQ(fake_->named("Party").size(), 1u);

  ASSERT_TRUE(store->Save(list("Party", {"Chips", "Dip"}, -1)));
  ASSERT_TRUE(store->SyncNow());
  ASSERT_TRUE(store->Save(list("Party", {"Chips", "Dip", "Salsa"}, -1)));  // still the old copy
  ASSERT_TRUE(store->Save(list("Party", {}, -1)));  // adding the list again changes nothing
  ASSERT_TRUE(store->SyncNow());

  EXPECT_EQ(fake_->count(Op::AddList), 1);
  EXPECT_THAT(specs(onServer("Party")), ::testing::ElementsAre("Chips", "Dip", "Salsa"));
  EXPECT_EQ(store->Lists().at("Party").ID, onServer("Party").ID);
}

// (d) The window's calls never wait for a server call in progress.
TEST_P(StoreSuite, SaveAndListsDoNotWaitForTheNetwork) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->SyncNow());
  ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Milk"}, 3)));
  for (Op op : {Op::Load, Op::Save, Op::Lists}) {
    fake_->blockNext(op);
    store->RequestSync();
    ASSERT_TRUE(fake_->waitBlocked(op));
    auto saved = std::async(std::launch::async, [&] {
      auto lists = store->Lists();
      List l = lists.at("Groceries");
      l.Items.push_back(Item{"", "Tea" + std::to_string(static_cast<int>(op)), 1, false});
      return store->Save(l);
    });
    const bool returned = saved.wait_for(10s) == std::future_status::ready;
    fake_->release(op);
    ASSERT_TRUE(returned) << "Save waited for the blocked call";
    EXPECT_TRUE(saved.get());
    // Nothing else of this pass may block: make sure it ended.
    ASSERT_TRUE(store->SyncNow());
    if (op == Op::Load) {
      ASSERT_TRUE(store->Save(store->Lists().at("Groceries")));
    }
  }
  ASSERT_TRUE(store->SyncNow());
  EXPECT_THAT(specs(onServer("Groceries")),
              ::testing::ElementsAre("Eggs", "Milk", "Tea1", "Tea2", "Tea3"));
}

// (e) An explicit synchronisation never overlaps the loop's.
TEST_P(StoreSuite, BlockingSyncWaitsForTheLoopsSync) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->SyncNow());
  ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Milk"}, 3)));
  fake_->blockNext(Op::Load);
  store->RequestSync();
  ASSERT_TRUE(fake_->waitBlocked(Op::Load));
  const size_t callsBefore = fake_->calls().size();
  ASSERT_TRUE(store->Save(list("Groceries", {"Eggs", "Milk", "Tea"}, 3)));
  auto explicitSync = std::async(std::launch::async, [&] { return store->SyncNow(); });
  EXPECT_FALSE(
      fake_->waitCalls([&](const auto& calls) { return calls.size() > callsBefore; }, 200ms))
      << "the explicit synchronisation called the server during the loop's";
  fake_->release(Op::Load);
  ASSERT_TRUE(explicitSync.get());
  ASSERT_TRUE(outcomes_.waitFor(3));
  EXPECT_EQ(fake_->maxInFlight(), 1);
  ASSERT_TRUE(store->SyncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Milk", "Tea"));
}

// Several windows' worth of saves against a fast loop, explicit
// synchronisations and a flaky server: every save ends up on the server.
TEST_P(StoreSuite, StressEverySaveReachesTheServer) {
  fake_->put(list("L0", {"seed0"}, 1));
  fake_->put(list("L1", {"seed1"}, 2));
  auto store = newStore(1ms);
  ASSERT_TRUE(store->SyncNow());
  fake_->failRandomly(0.2, 20261215);

  constexpr int kSavers = 4, kSaves = 120;
  std::vector<List> finals(kSavers);
  std::atomic<bool> saving{true};
  std::thread syncer([&] {
    for (int i = 0; saving.load(); ++i) {
      if (i % 2) {
        (void)store->SyncNow();
      } else {
        store->RequestSync();
      }
    }
  });
  std::vector<std::thread> savers;
  for (int t = 0; t < kSavers; ++t) {
    savers.emplace_back([&, t] {
      std::mt19937 rng(t);
      const std::string name = "L" + std::to_string(t);
      // Lists L0 and L1 exist on the server; L2 and L3 are new.
      List mine = t < 2 ? store->Lists().at(name) : list(name, {}, -1);
      for (int i = 0; i < kSaves; ++i) {
        mine.Items.push_back(Item{"", name + "-" + std::to_string(i), 1, false});
        if (rng() % 3 == 0) {
          auto& it = mine.Items[rng() % mine.Items.size()];
          it.Checked = !it.Checked;
        }
        ASSERT_TRUE(store->Save(mine));
      }
      finals[t] = mine;
    });
  }
  for (auto& t : savers) t.join();
  saving = false;
  syncer.join();

  fake_->failRandomly(0, 0);
  ASSERT_TRUE(store->SyncNow());
  for (const auto& mine : finals) {
    EXPECT_EQ(specs(onServer(mine.Name)), specs(mine)) << mine.Name;
    EXPECT_EQ(specs(store->Lists().at(mine.Name)), specs(mine)) << mine.Name;
  }
  EXPECT_EQ(fake_->lists().size(), size_t{kSavers});
}

}  // namespace cartly::testing_store
