// The store against a server that holds a list the client can't take: that
// list keeps the copies stored here, a change queued for it is set aside
// with its lists, and the others synchronise and their changes go out. Both
// databases, on disk; the 0.5 fake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/sign_in.h"
#include "storage/app_storage/app_storage_db.h"
#include "storage/marl_db/marl_db.h"
#include "sync/store.h"
#include "testing/fake_mealie.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> texts(const List& list) {
  std::vector<std::string> out;
  for (const Item& item : list.items) out.push_back(item.text);
  return out;
}

TEST(SyncHostileTest, ABadListKeepsItsLastGoodCopyAndTheOthersSynchronise) {
  for (bool marl : {true, false}) {
    SCOPED_TRACE(marl ? "MarlDB" : "AppStorageDB");
    testing::TempDir tmp{"sync-hostile-"};
    std::shared_ptr<Db> db;
    if (marl) {
      auto opened = newMarlDb((tmp.path() / "cartly-db").string());
      ASSERT_TRUE(opened) << opened.error().message();
      db = *opened;
    } else {
      auto opened = newAppStorageDb("file://" + tmp.path().string(), "cartly-db");
      ASSERT_TRUE(opened) << opened.error().message();
      db = *opened;
    }
    FakeMealie server;
    server.addUser("alice", "secret");
    server.putList(
        List{.name = "Groceries", .items = {Item{.text = "Milk", .quantity = 1}}, .id = 1});
    server.putList(List{.name = "Party", .items = {Item{.text = "Cake", .quantity = 1}}, .id = 2});
    auto client = signIn({.serverUrl = server.url(), .username = "alice", .password = "secret"});
    ASSERT_TRUE(client);
    auto store = newStore(*client, db, {.flushInterval = std::chrono::hours(1)});
    store->setOnline(true);
    ASSERT_TRUE(store->syncNow());

    // Someone gives Groceries a quantity no 0.5 client can hold, and the
    // user adds to Party here.
    server.putRawList(1, R"({"id":1,"name":"Groceries","group":"","items":[)"
                         R"({"title":"","text":"Eggs","quantity":0.5,"checked":false}]})");
    // A change of Groceries here waits, set aside, until the server's copy
    // can be read; the one of Party goes out.
    List groceries = store->lists().at("Groceries");
    groceries.items.push_back(Item{.text = "Bread", .quantity = 1});
    ASSERT_TRUE(store->save(groceries));
    List party = store->lists().at("Party");
    party.items.push_back(Item{.text = "Candles", .quantity = 1});
    ASSERT_TRUE(store->save(party));

    testing::LogCapture log;
    ASSERT_TRUE(store->syncNow());
    EXPECT_THAT(log.all(), HasSubstr("skipping list 1 (Groceries) from the server"));
    auto lists = store->lists();
    ASSERT_TRUE(lists.contains("Groceries")) << "the bad list's copy here is gone";
    EXPECT_THAT(texts(lists.at("Groceries")), ElementsAre("Bread", "Milk"));
    EXPECT_THAT(texts(lists.at("Party")), ElementsAre("Cake", "Candles"));
    EXPECT_THAT(texts(*server.getList(2)), ElementsAre("Candles", "Cake"));
    auto aside = db->setAsideChanges();
    ASSERT_TRUE(aside) << aside.error().message();
    ASSERT_EQ(aside->size(), 1u);
    EXPECT_EQ(aside->front().listName, "Groceries");
    ASSERT_TRUE(aside->front().cache);
    EXPECT_THAT(texts(*aside->front().cache), ElementsAre("Milk", "Bread"));
    EXPECT_EQ(*db->queueLength(), 0u);
    auto original = db->get(Collection::kOriginal, "Groceries");
    ASSERT_TRUE(original) << original.error().message();
    EXPECT_THAT(texts(*original), ElementsAre("Milk"));
    store->bye();
  }
}

}  // namespace
}  // namespace cartly
