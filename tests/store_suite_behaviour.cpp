// The store suite: what a synchronisation sends, keeps and tells, one thread
// at a time apart from the loop.
#include <functional>
#include <string>
#include <vector>

#include "store_suite.h"
#include "sync/no_network_client.h"

namespace cartly::testing_store {

TEST_P(StoreSuite, OfflineStoreQueuesAndSendsNothing) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());
  store->setOnline(false);

  ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk"}, 3)));
  fake_->clearCalls();
  const size_t told = outcomes_.size();
  ASSERT_TRUE(store->syncNow());
  store->requestSync();
  ASSERT_TRUE(store->syncNow());  // the loop has taken the request and is idle again
  EXPECT_TRUE(fake_->calls().empty());
  EXPECT_EQ(outcomes_.size(), told);
  EXPECT_THAT(specs(store->lists().at("Groceries")), ::testing::ElementsAre("Eggs", "Milk"));

  store->setOnline(true);  // the queue kept the change
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Milk"));
}

TEST_P(StoreSuite, SyncSendsMergedChangesThenRefetchesEverything) {
  fake_->put(list("Groceries", {"Eggs", "Flour"}, 3));
  fake_->put(list("Hardware", {"Nails"}, 5));
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());  // an empty queue still fetches every list
  ASSERT_THAT(store->lists(), ::testing::SizeIs(2));
  EXPECT_EQ(fake_->count(Op::kLists), 1);
  EXPECT_EQ(fake_->count(Op::kLoad), 0);

  ASSERT_TRUE(store->save(list("Groceries", {"Flour", "Milk", "+Eggs"}, 3)));
  fake_->put(list("Groceries", {"Eggs", "Flour", "Bread"}, 3));  // someone else added Bread
  fake_->put(list("Garden", {"Seeds"}, 9));
  ASSERT_TRUE(store->syncNow());

  EXPECT_EQ(onServer("Groceries").items,
            list("Groceries", {"Milk", "+Eggs", "Flour", "Bread"}, 3).items);
  auto local = store->lists();
  ASSERT_THAT(local, ::testing::SizeIs(3));
  EXPECT_EQ(local.at("Garden").id, 9);
  // Handed out in item order: open items by key, ticked ones last.
  EXPECT_EQ(local.at("Groceries").items, list("", {"Bread", "Flour", "Milk", "+Eggs"}, 0).items);
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_TRUE(outcomes_.at(0));
  EXPECT_TRUE(outcomes_.at(1));
}

TEST_P(StoreSuite, NewListIsCreatedOnceAndTakesTheServersId) {
  fake_->put(list("Other", {}, 41));
  auto store = newStore();
  ASSERT_TRUE(store->save(list("Party", {"Chips", "+Dip"}, -1)));
  ASSERT_TRUE(store->syncNow());
  ASSERT_TRUE(store->syncNow());

  EXPECT_EQ(fake_->count(Op::kAddList), 1);
  List server = onServer("Party");
  EXPECT_EQ(server.id, 42);
  EXPECT_THAT(specs(server), ::testing::ElementsAre("+Dip", "Chips"));
  EXPECT_EQ(store->lists().at("Party").id, 42);
}

TEST_P(StoreSuite, TransientFailuresKeepTheChangeQueued) {
  struct Case {
    const char* what;
    Op op;
    Error err;
  };
  const Case cases[] = {
      {"addList transport", Op::kAddList, Error("connection refused")},
      {"addList 500", Op::kAddList, FakeClient::statusError(500)},
      {"Load time-out", Op::kLoad, Error("timed out")},
      {"Load 401", Op::kLoad, FakeClient::statusError(401)},
      {"Save 503", Op::kSave, FakeClient::statusError(503)},
      {"Save transport", Op::kSave, Error("connection reset")},
      {"Lists", Op::kLists, Error("connection reset")},
  };
  int n = 0;
  auto store = newStore();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "L" + std::to_string(n++);
    ASSERT_TRUE(store->save(list(name, {"Tea"}, -1)));
    fake_->failNext(c.op, c.err);
    const size_t told = outcomes_.size();
    Status st = store->syncNow();
    ASSERT_FALSE(st);
    EXPECT_TRUE(is(st.error(), c.err));
    ASSERT_EQ(outcomes_.size(), told + 1);
    EXPECT_TRUE(is(outcomes_.at(told).error(), c.err));
    EXPECT_THAT(st.error().message(), ::testing::HasSubstr(c.err.message()));
    // Still shown locally, still queued, and sent once the server is back.
    EXPECT_THAT(store->lists(), ::testing::Contains(::testing::Key(name)));
    ASSERT_TRUE(store->syncNow());
    EXPECT_THAT(specs(onServer(name)), ::testing::ElementsAre("Tea"));
  }
  EXPECT_EQ(fake_->count(Op::kAddList), n + 2);  // two cases failed in addList itself
}

TEST_P(StoreSuite, RefusedOrVanishedChangesAreDroppedWithALogLine) {
  struct Case {
    const char* what;
    std::function<void(FakeClient&)> arrange;
    const char* logged;
  };
  const Case cases[] = {
      {"Save refused 422",
       [](FakeClient& f) { f.failNext(Op::kSave, FakeClient::statusError(422)); },
       "error flushing queue: fake server: status 422"},
      {"Save refused 405",
       [](FakeClient& f) { f.failNext(Op::kSave, FakeClient::statusError(405)); },
       "error flushing queue: fake server: status 405"},
      {"Save 404, and the list is gone",
       [](FakeClient& f) {
         f.failNext(Op::kSave, FakeClient::statusError(404));
         f.erase(3);
       },
       "list 3 no longer exists on the server"},
      {"Load 404, and the list is gone",
       [](FakeClient& f) {
         f.failNext(Op::kLoad, FakeClient::statusError(404));
         f.erase(3);
       },
       "no longer exists"},
      {"Load gives the empty list", [](FakeClient& f) { f.erase(3); }, "no longer exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(freshWorld());
    fake_->put(list("Groceries", {"Eggs"}, 3));
    auto store = newStore();
    ASSERT_TRUE(store->syncNow());
    ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk"}, 3)));
    c.arrange(*fake_);
    LogCapture log;
    ASSERT_TRUE(store->syncNow());
    EXPECT_THAT(log.all(), ::testing::HasSubstr(c.logged));
    for (const auto& call : fake_->calls()) {
      if (call.op == Op::kSave) {
        EXPECT_EQ(call.id, 3) << "a PUT went to another list";
      }
    }
    // Dropped: the next synchronisation sends nothing.
    fake_->clearCalls();
    ASSERT_TRUE(store->syncNow());
    EXPECT_EQ(fake_->count(Op::kLoad) + fake_->count(Op::kSave), 0);
    // The local copies follow the server again.
    auto server = fake_->list(3);
    if (server) {
      EXPECT_EQ(store->lists().at("Groceries").items, server->items);
    } else {
      EXPECT_THAT(store->lists(), ::testing::Not(::testing::Contains(::testing::Key("Groceries"))));
    }
    store->bye();
  }
}

// A 404 is no proof that a list is gone (a wrong path, a proxy, a server in a
// bad state answer it too): while the server's own lists still hold the
// list, the change stays queued and goes out once the server answers.
TEST_P(StoreSuite, A404ForAListTheServerStillHoldsKeepsTheChange) {
  for (Op op : {Op::kLoad, Op::kSave}) {
    SCOPED_TRACE(op == Op::kLoad ? "load" : "save");
    ASSERT_NO_FATAL_FAILURE(freshWorld());
    fake_->put(list("Groceries", {"Eggs"}, 3));
    auto store = newStore();
    ASSERT_TRUE(store->syncNow());
    ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk"}, 3)));
    fake_->failNext(op, FakeClient::statusError(404));
    EXPECT_FALSE(store->syncNow());
    EXPECT_THAT(specs(store->lists().at("Groceries")), ::testing::ElementsAre("Eggs", "Milk"));
    ASSERT_TRUE(store->syncNow());
    EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Milk"));
    store->bye();
  }
}

TEST_P(StoreSuite, VanishedListWithUnsentItemsIsReportedOnce) {
  struct Report {
    List lastCopy;
    std::vector<std::string> unsent;
  };
  struct Case {
    const char* what;
    std::function<void(FakeClient&)> vanish;
  } cases[] = {
      {"Load gone 404",
       [](FakeClient& f) {
         f.erase(3);
         for (int i = 0; i < 3; ++i) f.failNext(Op::kLoad, FakeClient::statusError(404));
       }},
      {"Load gives the empty list", [](FakeClient& f) { f.erase(3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(freshWorld());
    fake_->put(list("Groceries", {"Eggs", "Flour"}, 3));
    auto store = newStore();
    std::vector<Report> reports;
    store->setGoneListener([&](const List& lastCopy, const std::vector<Item>& unsent) {
      Report r{lastCopy, {}};
      for (const Item& item : unsent) r.unsent.push_back(testing::shorthand(item));
      reports.push_back(std::move(r));
    });
    ASSERT_TRUE(store->syncNow());
    // Three changes queued: two items added, one ticked, one removed.
    ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Flour", "Milk"}, 3)));
    ASSERT_TRUE(store->save(list("Groceries", {"+Eggs", "Flour", "Milk"}, 3)));
    ASSERT_TRUE(store->save(list("Groceries", {"+Eggs", "Milk", "Bread"}, 3)));
    EXPECT_EQ(db_->queueLength().value_or(99), 3u);
    c.vanish(*fake_);
    LogCapture log;
    ASSERT_TRUE(store->syncNow());
    EXPECT_THAT(log.all(), ::testing::HasSubstr("dropping queued change of Groceries"));
    EXPECT_EQ(db_->queueLength().value_or(99), 0u);

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].lastCopy.name, "Groceries");
    EXPECT_THAT(specs(reports[0].lastCopy), ::testing::ElementsAre("+Eggs", "Bread", "Milk"));
    EXPECT_THAT(sorted(reports[0].unsent), ::testing::ElementsAre("+Eggs", "Bread", "Milk"));
    store->bye();
  }
}

TEST_P(StoreSuite, VanishedListIsNotReportedWithoutUnsentItems) {
  fake_->put(list("Groceries", {"Eggs", "Flour"}, 3));
  auto store = newStore();
  int reports = 0;
  store->setGoneListener([&](const List&, const std::vector<Item>&) { ++reports; });
  ASSERT_TRUE(store->syncNow());
  ASSERT_TRUE(store->save(list("Groceries", {"Eggs"}, 3)));  // only a removal
  fake_->erase(3);
  ASSERT_TRUE(store->syncNow());
  EXPECT_EQ(reports, 0);
}

TEST_P(StoreSuite, ListCreatedHereAndGoneIsCreatedAgainWhenSavedAsNew) {
  auto store = newStore();
  store->setGoneListener([](const List&, const std::vector<Item>&) {});
  ASSERT_TRUE(store->save(list("Camping", {"Tent"}, -1)));
  ASSERT_TRUE(store->syncNow());
  const int64_t first = onServer("Camping").id;
  ASSERT_TRUE(store->save(list("Camping", {"Tent", "Stove"}, first)));
  fake_->erase(first);
  ASSERT_TRUE(store->syncNow());
  ASSERT_TRUE(fake_->named("Camping").empty());

  // Saved again as a new list: a new list on the server, not the gone ID.
  ASSERT_TRUE(store->save(list("Camping", {"Tent", "Stove"}, -1)));
  ASSERT_TRUE(store->syncNow());
  const List again = onServer("Camping");
  EXPECT_NE(again.id, first);
  EXPECT_THAT(specs(again), ::testing::ElementsAre("Stove", "Tent"));
}

TEST_P(StoreSuite, QueueLengthCountsEverySaveUntilSent) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());
  EXPECT_EQ(db_->queueLength().value_or(99), 0u);
  store->setOnline(false);
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Milk " + std::to_string(n)}, 3)));
    EXPECT_EQ(db_->queueLength().value_or(99), n);
  }
  store->setOnline(true);
  fake_->failNext(Op::kLoad, Error("fake server: connection reset"));
  EXPECT_FALSE(store->syncNow());
  EXPECT_EQ(db_->queueLength().value_or(99), 3u);  // a failed send keeps them
  ASSERT_TRUE(store->syncNow());
  EXPECT_EQ(db_->queueLength().value_or(99), 0u);
}

// A list the server refused for good is dropped; one whose copy here has no
// name is set aside (kept, not sent). Neither holds up the lists behind it.
TEST_P(StoreSuite, NewListTheServerCannotTakeIsDroppedNotRetried) {
  struct Case {
    const char* name;
    bool refused;  // the server answers 422; otherwise it is never asked
    int addListCalls;
    const char* logged;
  } cases[] = {{"Bad", true, 1, "dropping queued change"}, {"", false, 0, "has no name"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(freshWorld());
    auto store = newStore();
    if (c.refused) fake_->failNext(Op::kAddList, FakeClient::statusError(422));
    ASSERT_TRUE(store->save(list(c.name, {"x"}, -1)));
    ASSERT_TRUE(store->save(list("Good", {"y"}, -1)));  // queued behind it
    LogCapture log;
    ASSERT_TRUE(store->syncNow());
    EXPECT_THAT(log.all(), ::testing::HasSubstr(c.logged));
    ASSERT_TRUE(store->syncNow());
    EXPECT_EQ(fake_->count(Op::kAddList), c.addListCalls + 1);
    ASSERT_EQ(fake_->serverLists().size(), 1u);
    EXPECT_THAT(specs(onServer("Good")), ::testing::ElementsAre("y"));
    store->bye();
  }
}

TEST_P(StoreSuite, OfflineClientKeepsTheQueueUntilARealClientTakesOver) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());
  store->setClient(newNoNetworkClient());
  ASSERT_TRUE(store->save(list("Groceries", {"+Eggs"}, 3)));
  ASSERT_TRUE(store->save(list("New", {"Tea"}, -1)));
  for (int i = 0; i < 2; ++i) {
    Status st = store->syncNow();
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().message(), ::testing::HasSubstr("not connected to a server"));
  }
  store->setClient(fake_);
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("+Eggs"));
  EXPECT_THAT(specs(onServer("New")), ::testing::ElementsAre("Tea"));
}

TEST_P(StoreSuite, RequestedFlushRunsOnTheLoopAndAfterByeReturnsAtOnce) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  store->requestSync();
  ASSERT_TRUE(outcomes_.waitFor(1));
  EXPECT_TRUE(outcomes_.at(0));
  EXPECT_NE(outcomes_.threadAt(0), std::this_thread::get_id());
  EXPECT_THAT(store->lists(), ::testing::Contains(::testing::Key("Groceries")));

  store->bye();
  store->requestSync();  // nobody takes it: must not hang
  ASSERT_TRUE(store->save(list("Groceries", {"Eggs", "Jam"}, 3)));
  ASSERT_TRUE(store->syncNow());  // an explicit synchronisation still works
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Eggs", "Jam"));
}

TEST_P(StoreSuite, NextTimedFlushIsAFullIntervalAfterARequestedOne) {
  constexpr auto kInterval = 300ms;
  auto store = newStore(kInterval);
  for (int round = 0; round < 2; ++round) {
    store->requestSync();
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
  fake_->blockNext(Op::kLists);
  store->requestSync();
  ASSERT_TRUE(fake_->waitBlocked(Op::kLists));
  // The loop is stuck in the network: further requests neither wait for it
  // nor pile up, they fold into the one pass that follows.
  store->requestSync();
  store->requestSync();
  EXPECT_EQ(outcomes_.size(), 0u);
  fake_->release(Op::kLists);
  ASSERT_TRUE(outcomes_.waitFor(2));
  EXPECT_EQ(fake_->count(Op::kLists), 2);
  EXPECT_EQ(fake_->maxInFlight(), 1);
}

// The window edits the copy it last read from the store; a synchronisation
// may have moved the local collections on before the window reads them again.
TEST_P(StoreSuite, SaveOfACopyReadBeforeTheLastSyncKeepsOthersChanges) {
  fake_->put(list("Groceries", {"Eggs"}, 3));
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());

  // Fetched change: someone else adds Bread; the window still shows [Eggs].
  List shown = store->lists().at("Groceries");
  fake_->put(list("Groceries", {"Eggs", "Bread"}, 3));
  ASSERT_TRUE(store->syncNow());
  shown.items.push_back(Item{"", "Milk", 1, false});
  ASSERT_TRUE(store->save(shown));
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(specs(onServer("Groceries")), ::testing::ElementsAre("Bread", "Eggs", "Milk"));

  // Sent change: the window's own save went out merged with someone else's
  // Jam, and the window edits its pre-merge copy again.
  shown = store->lists().at("Groceries");
  shown.items.push_back(Item{"", "Tea", 1, false});
  ASSERT_TRUE(store->save(shown));
  fake_->put(list("Groceries", {"Eggs", "Bread", "Milk", "Jam"}, 3));
  ASSERT_TRUE(store->syncNow());
  shown.items.push_back(Item{"", "Salt", 1, false});
  ASSERT_TRUE(store->save(shown));
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(specs(onServer("Groceries")),
              ::testing::ElementsAre("Bread", "Eggs", "Jam", "Milk", "Salt", "Tea"));

  // Once the window has read the lists again, its removals count as such.
  shown = store->lists().at("Groceries");
  std::erase_if(shown.items, [](const Item& it) { return it.text == "Jam"; });
  ASSERT_TRUE(store->save(shown));
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(specs(onServer("Groceries")),
              ::testing::ElementsAre("Bread", "Eggs", "Milk", "Salt", "Tea"));
}

TEST_P(StoreSuite, ListsOfOneNameOnACurrentServerStayApart) {
  // Two lists a current server holds under one name, told apart by UUID.
  auto party = [](int64_t id, const std::string& uuid, const std::string& createdAt,
                  const std::vector<std::string>& items) {
    List l = list("Party", items, id);
    l.details = ListDetails{.uuid = uuid, .createdAt = createdAt};
    for (size_t i = 0; i < l.items.size(); ++i) {
      l.items[i].details = ItemDetails{
          .id = uuid + "-" + std::to_string(i), .position = static_cast<double>(i), .stamp = "1"};
    }
    return l;
  };
  const List older = party(1, "u-older", "2026-01-01T10:00:00", {"Balloons", "Candles"});
  const List newer = party(2, "u-newer", "2026-02-01T10:00:00", {"Candles"});
  fake_->put(older);
  fake_->put(newer);
  auto store = newStore();
  ASSERT_TRUE(store->syncNow());
  auto lists = store->lists();
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_TRUE(lists.contains(listKey(older)) && lists.contains(listKey(newer)));

  List shown = lists.at(listKey(newer));
  shown.items[0].checked = true;
  shown.items.push_back(Item{.text = "Cake", .quantity = 1});
  List saved;
  ASSERT_TRUE(store->save(shown, &saved));
  EXPECT_EQ(listKey(saved), listKey(newer));
  ASSERT_TRUE(store->syncNow());

  EXPECT_THAT(testing::texts(*fake_->list(1)), ::testing::ElementsAre("Balloons", "Candles"));
  EXPECT_THAT(testing::texts(*fake_->list(2)), ::testing::ElementsAre("+Candles", "Cake"));
  lists = store->lists();
  EXPECT_THAT(testing::texts(lists.at(listKey(older))),
              ::testing::ElementsAre("Balloons", "Candles"));
  EXPECT_THAT(testing::texts(lists.at(listKey(newer))), ::testing::ElementsAre("Cake", "+Candles"));
}

}  // namespace cartly::testing_store
