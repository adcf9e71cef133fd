// The store's exact messages over the in-memory database, and the offline
// client on its own.
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/nonetworkclient.h"
#include "sync/store.h"
#include "sync/volatilememorydb.h"
#include "testing/fake_client.h"

namespace cartly {
namespace {

using Op = FakeClient::Op;

TEST(NoNetworkClient, EveryCallFailsWithTheSameMessage) {
  NoNetworkClient client;
  auto added = client.AddList("Groceries");
  auto lists = client.Lists();
  auto loaded = client.Load(3);
  Status saved = client.Save(List{"Groceries", "", {}, 3});
  for (const Error* err : {&added.error(), &lists.error(), &loaded.error(), &saved.error()}) {
    EXPECT_EQ(err->message(), "not connected to a server");
    EXPECT_EQ(err->cause(), nullptr);
    EXPECT_FALSE(httpStatusOf(*err).has_value()) << "must read as a transient failure";
  }
  EXPECT_FALSE(NoNetworkClient().Lists().error().sameAs(lists.error()));
}

class StoreMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_->put(List{"Groceries", "", {Item{"", "Eggs", 1, false}}, 3});
    store_ = NewStore(fake_, db_);
    store_->IsOnline = true;
    store_->SetListener([this](const Status& st) { told_.push_back(messageOf(st)); });
  }
  void TearDown() override { store_->Bye(); }

  std::shared_ptr<VolatileMemoryDB> db_ = NewVolatileMemoryDB("cartly-db");
  std::shared_ptr<FakeClient> fake_ = std::make_shared<FakeClient>();
  std::shared_ptr<Store> store_;
  std::vector<std::string> told_;  // only SyncNow() runs here, on this thread
};

TEST_F(StoreMessages, SaveWithoutAnOriginalStoresNothing) {
  Status st = store_->Save(List{"Groceries", "", {}, 4});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "error queueing list: list Groceries not found in original");
  EXPECT_NE(detailOf<NotFound>(st.error()), nullptr);
  EXPECT_TRUE(store_->Lists().empty());
  ASSERT_TRUE(store_->SyncNow());
  EXPECT_EQ(fake_->count(Op::Load), 0) << "something was queued";
}

TEST_F(StoreMessages, NewListIsRecordedAgainstAnEmptyOriginal) {
  ASSERT_TRUE(store_->Save(List{"Party", "", {Item{"", "Chips", 1, false}}, -1}));
  EXPECT_EQ(db_->Get(Collection::kOriginal, "Party").value(), (List{"Party", "", {}, -1}));
  EXPECT_EQ(db_->Get(Collection::kCache, "Party")->Items.size(), 1u);
}

TEST_F(StoreMessages, FailuresReachTheListenerWrapped) {
  ASSERT_TRUE(store_->SyncNow());
  ASSERT_TRUE(store_->Save(List{"Groceries", "", {}, 3}));
  struct Case {
    Op op;
    const char* want;
  } cases[] = {
      {Op::Load, "sync saveUpstream: upstream refresh: down"},
      {Op::Save, "sync saveUpstream: error flushing queue: down"},
      {Op::Lists, "sync Lists: down"},
  };
  for (const auto& c : cases) {
    fake_->failNext(c.op, Error("down"));
    Status st = store_->SyncNow();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    ASSERT_FALSE(told_.empty());
    EXPECT_EQ(told_.back(), c.want);
  }
  fake_->failNext(Op::AddList, Error("down"));
  ASSERT_TRUE(store_->Save(List{"Party", "", {}, -1}));
  EXPECT_EQ(messageOf(store_->SyncNow()), "sync saveUpstream: down");  // given back as it came
}

// A database whose Replace fails for one collection.
class FailingReplaceDB : public VolatileMemoryDB {
 public:
  FailingReplaceDB() : VolatileMemoryDB("failing") {}
  std::optional<Collection> failing;
  Status Replace(Collection c, const std::vector<List>& lists) override {
    if (c == failing) return fail(Error("disk full"));
    return VolatileMemoryDB::Replace(c, lists);
  }
};

TEST(StoreReplace, FailureNamesTheCollectionAndKeepsEarlierSteps) {
  auto fake = std::make_shared<FakeClient>();
  fake->put(List{"Groceries", "", {Item{"", "Eggs", 1, false}}, 3});
  auto db = std::make_shared<FailingReplaceDB>();
  auto store = NewStore(fake, db);
  store->IsOnline = true;
  db->failing = Collection::kOriginal;
  EXPECT_EQ(messageOf(store->SyncNow()), "sync Replace original: disk full");
  EXPECT_TRUE(db->Get(Collection::kCache, "Groceries"));  // replaced before the failure
  EXPECT_FALSE(db->Get(Collection::kOriginal, "Groceries"));
  db->failing = Collection::kCache;
  EXPECT_EQ(messageOf(store->SyncNow()), "sync Replace cache: disk full");
  store->Bye();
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
  auto db = NewVolatileMemoryDB("cartly-db");
  const List synced{"Offline", "", {}, 4};  // its ID from before the server's reset
  ASSERT_TRUE(db->Store(Collection::kCache, synced));
  ASSERT_TRUE(db->Store(Collection::kOriginal, synced));
  auto store = NewStore(fake, db);
  ASSERT_TRUE(store->Save(List{"Offline", "", {Item{"", "Coffee", 1, false}}, 4}));
  store->IsOnline = true;
  ASSERT_TRUE(store->SyncNow());
  store->Bye();

  auto lists = fake->lists();
  EXPECT_EQ(lists.at(4),
            (List{"Weekend", "", {Item{"", "Bread", 1, false}, Item{"", "Jam", 1, true}}, 4}));
  ASSERT_EQ(lists.size(), 2u);
  const List& recreated = std::prev(lists.end())->second;
  EXPECT_EQ(recreated.Name, "Offline");
  EXPECT_EQ(recreated.Items, (std::vector<Item>{Item{"", "Coffee", 1, false}}));
  EXPECT_EQ(store->Lists().at("Offline").ID, recreated.ID);
  EXPECT_EQ(store->Lists().at("Weekend").Items.size(), 2u);
}

}  // namespace
}  // namespace cartly
