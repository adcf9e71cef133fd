// The store's behaviour and race suites over the app-storage database, and
// lists past every size limit through a synchronisation.
#include <filesystem>

#include "storage/app_storage/app_storage_db.h"
#include "store_suite.h"
#include "sync/store.h"
#include "testing/fake_client.h"
#include "testing/temp_dir.h"

namespace cartly::testing_store {

// The shared suite runs here with a single parameter, a factory that opens the database in
// whatever folder the suite hands it; the parameter's name becomes the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(AppStorage, StoreSuite,
                         ::testing::Values(DbFactory{
                             "AppStorageDB",
                             [](const std::string& dir) -> std::shared_ptr<Db> {
                               auto db = newAppStorageDb("file://" + dir, "cartly-db");
                               EXPECT_TRUE(db) << db.error().message();
                               // A failed open is recorded by EXPECT and then handed back as null;
                               // ASSERT would not compile here, because its bare return doesn't
                               // fit a lambda that returns a pointer.
                               return db ? *db : nullptr;
                             }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace cartly::testing_store

namespace cartly {
namespace {

namespace fs = std::filesystem;

// A list far past any record limit and a name far past any file-name limit
// go through a synchronisation, an edit sent back, and a reopen.
TEST(AppStorageStore, ABigListAndALongNameRoundTripThroughASync) {
  testing::TempDir tmp("appstorage-store-");
  const std::string rootUri = "file://" + tmp.path().string();
  List big{std::string(1000, 'n'), "Home", {}, 1};
  for (int i = 0; i < 2000; ++i) {
    // The number keeps the texts distinct and the padding makes each exactly 100 bytes: "0007 " is
    // 5 bytes, followed by 95 of 'x', so the items carry 200,000 bytes of text.
    std::string text = fmt::format("{:04} ", i);
    big.items.push_back(Item{"", text + std::string(100 - text.size(), 'x'), 1, false});
  }
  List cjk{"", "", {Item{"", "茶", 1, false}}, 2};
  for (int i = 0; i < 100; ++i) cjk.name += "買い物";  // 900 bytes
  auto client = std::make_shared<FakeClient>();
  client->put(big);
  client->put(cjk);
  {
    auto db = newAppStorageDb(rootUri, "cartly-db");
    ASSERT_TRUE(db) << db.error().message();
    auto store = newStore(client, *db, {.flushInterval = std::chrono::hours(1)});
    store->setOnline(true);
    ASSERT_TRUE(store->syncNow());
    std::map<std::string, List> lists = store->lists();
    // Asserted before the lookups below, since operator[] would quietly insert an empty list for a
    // missing name.
    ASSERT_EQ(lists.count(big.name), 1u);
    EXPECT_EQ(lists[big.name].items.size(), 2000u);
    EXPECT_EQ(lists[cjk.name].items.size(), 1u);

    List edited = lists[big.name];
    edited.items[0].checked = true;
    ASSERT_TRUE(store->save(edited));
    ASSERT_TRUE(store->syncNow());
    std::optional<List> sent = client->list(1);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->items.size(), 2000u);
    // A bool adds 0 or 1, so a sum of exactly 1 shows that the edit arrived and that no other item
    // was ticked.
    int checked = 0;
    for (const Item& item : sent->items) checked += item.checked;
    EXPECT_EQ(checked, 1);
    store->bye();
  }
  auto reopened = newAppStorageDb(rootUri, "cartly-db");
  ASSERT_TRUE(reopened);
  // Both collections must still hold the full lists after the handles above have gone out of
  // scope.
  for (Collection c : {Collection::kCache, Collection::kOriginal}) {
    Result<List> back = (*reopened)->get(c, big.name);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->items.size(), 2000u);
    EXPECT_EQ((*reopened)->get(c, cjk.name)->name, cjk.name);
  }
  for (auto& e : fs::directory_iterator(tmp.path() / "cartly-db" / "cache")) {
    EXPECT_LE(e.path().filename().string().size(), 255u);
  }
}

}  // namespace
}  // namespace cartly
