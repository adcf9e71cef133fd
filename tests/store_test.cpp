// The store's exact messages over the in-memory database, and the offline
// client on its own.
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/no_network_client.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_client.h"

namespace cartly {
namespace {

using Op = FakeClient::Op;

// The four calls cover each way a result can come back: an ID, the lists, one list and a bare
// status. All must carry the same plain error, with no cause and no HTTP status, because a status
// such as 422 makes the store drop a change, while an error without one keeps it queued.
TEST(NoNetworkClient, EveryCallFailsWithTheSameMessage) {
  NoNetworkClient client;
  auto added = client.addList("Groceries");
  auto lists = client.lists();
  auto loaded = client.load(3);
  Status saved = client.save(List{"Groceries", "", {}, 3});
  for (const Error* err : {&added.error(), &lists.error(), &loaded.error(), &saved.error()}) {
    EXPECT_EQ(err->message(), "not connected to a server");
    EXPECT_EQ(err->cause(), nullptr);
    EXPECT_FALSE(httpStatusOf(*err).has_value()) << "must read as a transient failure";
  }
  // Equal text does not make two errors the same: sameAs() tells apart errors from separate calls.
  EXPECT_FALSE(NoNetworkClient().lists().error().sameAs(lists.error()));
}

// Runs a store over an in-memory database and a fake server that holds Groceries with ID 3.
// SetUp() does not synchronise, so the local collections start empty, and a test that edits
// Groceries has to call syncNow() first to get an original to save against.
class StoreMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_->put(List{"Groceries", "", {Item{"", "Eggs", 1, false}}, 3});
    store_ = newStore(fake_, db_);
    // An offline store's syncNow() succeeds without calling the server, so the failures armed
    // below would never be reached.
    store_->setOnline(true);
    store_->setListener([this](const Status& st) { told_.push_back(messageOf(st)); });
  }
  // The listener writes to told_, which is declared after store_ and so is destroyed before it;
  // the store has to be stopped while both still exist.
  void TearDown() override { store_->bye(); }

  std::shared_ptr<VolatileMemoryDb> db_ = newVolatileMemoryDb("cartly-db");
  std::shared_ptr<FakeClient> fake_ = std::make_shared<FakeClient>();
  std::shared_ptr<Store> store_;
  std::vector<std::string> told_;  // only syncNow() runs here, on this thread
};

// The server has Groceries, but nothing was fetched, so no original exists here. ID 4 also marks
// the list as an existing one; with -1 it would be taken as new and accepted.
TEST_F(StoreMessages, SaveWithoutAnOriginalStoresNothing) {
  Status st = store_->save(List{"Groceries", "", {}, 4});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "error queueing list: list Groceries not found in original");
  EXPECT_NE(detailOf<NotFound>(st.error()), nullptr);
  EXPECT_TRUE(store_->lists().empty());
  ASSERT_TRUE(store_->syncNow());
  // Sending a queued change to an existing list starts with a load, so a pass without one shows
  // that the queue was empty.
  EXPECT_EQ(fake_->count(Op::kLoad), 0) << "something was queued";
}

// The empty original is the base for later comparison: against it, Chips counts as an added item.
TEST_F(StoreMessages, NewListIsRecordedAgainstAnEmptyOriginal) {
  ASSERT_TRUE(store_->save(List{"Party", "", {Item{"", "Chips", 1, false}}, -1}));
  EXPECT_EQ(db_->get(Collection::kOriginal, "Party").value(), (List{"Party", "", {}, -1}));
  EXPECT_EQ(db_->get(Collection::kCache, "Party")->items.size(), 1u);
}

// Items and lists of a current server get the identity that lets a creation
// sent twice find what the first one made; a 0.5 server's lists stay as
// they were.
TEST(StoreIdentity, NewItemsAndListsOfACurrentServerGetIdsBeforeTheyAreQueued) {
  auto db = newVolatileMemoryDb("cartly-db");
  auto fake = std::make_shared<FakeClient>();
  // The details make this a current server's list, found locally under listKey(). List 4 below has
  // none and is found under its plain name.
  List groceries{.name = "Groceries", .id = 3, .details = ListDetails{.uuid = "u-3"}};
  groceries.items = {Item{.text = "Eggs", .details = ItemDetails{.id = "e", .stamp = "1"}}};
  fake->put(groceries);
  fake->put(List{.name = "Old", .id = 4});
  auto store = newStore(fake, db);
  store->setOnline(true);
  ASSERT_TRUE(store->syncNow());

  List edited = store->lists().at(listKey(groceries));
  edited.items.push_back(Item{.text = "Milk", .quantity = 1});
  ASSERT_TRUE(store->save(edited));
  List old = store->lists().at("Old");
  old.items.push_back(Item{.text = "Tea", .quantity = 1});
  ASSERT_TRUE(store->save(old));
  List saved;
  // The caller gets the stored copy back through the second argument, and needs it here to work
  // out the key of the new list.
  ASSERT_TRUE(
      store->save(List{.name = "Party", .items = {Item{.text = "Chips"}}, .id = -1}, &saved));

  List queued = db->get(Collection::kCache, listKey(groceries)).value();
  ASSERT_EQ(queued.items.size(), 2u);
  EXPECT_EQ(queued.items[0].details->id, "e");
  ASSERT_TRUE(queued.items[1].details);
  EXPECT_EQ(queued.items[1].details->id.size(), 36u);
  EXPECT_FALSE(db->get(Collection::kCache, "Old")->items[0].details) << "a 0.5 list changed";
  List party = db->get(Collection::kCache, listKey(saved)).value();
  EXPECT_EQ(party, saved);
  ASSERT_TRUE(party.details);
  // Before the first synchronisation the list has no server UUID; the marker made during the save
  // identifies it instead.
  EXPECT_EQ(party.details->uuid, "");
  EXPECT_EQ(party.details->marker.size(), 36u);
  ASSERT_TRUE(party.items[0].details);
  EXPECT_NE(party.items[0].details->id, queued.items[1].details->id);
  store->bye();
}

TEST_F(StoreMessages, FailuresReachTheListenerWrapped) {
  ASSERT_TRUE(store_->syncNow());
  // Queues one change, the removal of Eggs, which the cases below share.
  ASSERT_TRUE(store_->save(List{"Groceries", "", {}, 3}));
  struct Case {
    Op op;
    const char* want;
  } cases[] = {
      {Op::kLoad, "sync saveUpstream: upstream refresh: down"},
      {Op::kSave, "sync saveUpstream: error flushing queue: down"},
      {Op::kLists, "sync Lists: down"},
  };
  // The order matters. A failed load or save leaves the change queued for the next case, but in
  // the last case both succeed and only the fetch fails. Were that case first, the queue would be
  // empty and the other two failures would never be triggered.
  for (const auto& c : cases) {
    fake_->failNext(c.op, Error("down"));
    Status st = store_->syncNow();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    ASSERT_FALSE(told_.empty());
    EXPECT_EQ(told_.back(), c.want);
  }
  fake_->failNext(Op::kAddList, Error("down"));
  ASSERT_TRUE(store_->save(List{"Party", "", {}, -1}));
  EXPECT_EQ(messageOf(store_->syncNow()), "sync saveUpstream: down");  // given back as it came
}

// A database whose Replace fails for one collection.
class FailingReplaceDb : public VolatileMemoryDb {
 public:
  FailingReplaceDb() : VolatileMemoryDb("failing") {}
  std::optional<Collection> failing;
  // An unset optional equals no collection, so by default each call goes through to the base
  // class. A failing call returns before touching the data, leaving the collection's old contents
  // in place.
  Status replace(Collection c, const std::vector<List>& lists) override {
    if (c == failing) return fail(Error("disk full"));
    return VolatileMemoryDb::replace(c, lists);
  }
};

TEST(StoreReplace, FailureNamesTheCollectionAndKeepsEarlierSteps) {
  auto fake = std::make_shared<FakeClient>();
  fake->put(List{"Groceries", "", {Item{"", "Eggs", 1, false}}, 3});
  auto db = std::make_shared<FailingReplaceDb>();
  auto store = newStore(fake, db);
  store->setOnline(true);
  // The cache is replaced before the original, so this failure leaves the two out of step:
  // Groceries is in the cache but not in the original.
  db->failing = Collection::kOriginal;
  EXPECT_EQ(messageOf(store->syncNow()), "sync Replace original: disk full");
  EXPECT_TRUE(db->get(Collection::kCache, "Groceries"));  // replaced before the failure
  EXPECT_FALSE(db->get(Collection::kOriginal, "Groceries"));
  db->failing = Collection::kCache;
  EXPECT_EQ(messageOf(store->syncNow()), "sync Replace cache: disk full");
  store->bye();
}

}  // namespace
}  // namespace cartly

namespace cartly {
namespace {

// The server's lists were replaced while a change waited, and the change's ID
// now belongs to another list: that list is left alone, and the changed list
// is created afresh with the change.
TEST(StoreReusedIds, AChangeNeverLandsOnAnotherListThatNowHasItsId) {
  auto fake = std::make_shared<FakeClient>();
  fake->put(List{"Weekend", "", {Item{"", "Bread", 1, false}, Item{"", "Jam", 1, true}}, 4});
  auto db = newVolatileMemoryDb("cartly-db");
  const List synced{"Offline", "", {}, 4};  // its ID from before the server's reset
  // Written straight to the database, so nothing is queued yet. Both collections need the list:
  // the save below would fail without an original.
  ASSERT_TRUE(db->store(Collection::kCache, synced));
  ASSERT_TRUE(db->store(Collection::kOriginal, synced));
  auto store = newStore(fake, db);
  // Saved before the store goes online, so the change waits in the queue with the outdated ID 4.
  ASSERT_TRUE(store->save(List{"Offline", "", {Item{"", "Coffee", 1, false}}, 4}));
  store->setOnline(true);
  ASSERT_TRUE(store->syncNow());
  store->bye();

  auto lists = fake->serverLists();
  EXPECT_EQ(lists.at(4),
            (List{"Weekend", "", {Item{"", "Bread", 1, false}, Item{"", "Jam", 1, true}}, 4}));
  ASSERT_EQ(lists.size(), 2u);
  // The map is ordered by ID and the new list gets a higher one than 4, so it is the last entry.
  const List& recreated = std::prev(lists.end())->second;
  EXPECT_EQ(recreated.name, "Offline");
  EXPECT_EQ(recreated.items, (std::vector<Item>{Item{"", "Coffee", 1, false}}));
  // The local copy must take the new ID too, or the next save would again point at Weekend's.
  EXPECT_EQ(store->lists().at("Offline").id, recreated.id);
  EXPECT_EQ(store->lists().at("Weekend").items.size(), 2u);
}

}  // namespace
}  // namespace cartly
