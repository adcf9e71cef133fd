// The store's behaviour and race suites over the app-storage database, and
// lists past every size limit through a synchronisation.
#include <unistd.h>

#include <filesystem>

#include "storage/appstorage/appstoragedb.h"
#include "store_suite.h"
#include "sync/store.h"
#include "testing/fake_client.h"

namespace cartly::testing_store {

// The factory captures nothing and gets its folder as an argument, so each call opens a database
// under the folder it is given; the last argument names the tests after the parameter rather than
// by its index.
INSTANTIATE_TEST_SUITE_P(AppStorage, StoreSuite,
                         ::testing::Values(DBFactory{
                             "AppStorageDB",
                             [](const std::string& dir) -> std::shared_ptr<DB> {
                               auto db = NewAppStorageDB("file://" + dir, "cartly-db");
                               EXPECT_TRUE(db) << db.error().message();
                               // Returning null avoids dereferencing a failed result; the EXPECT
                               // above has already recorded the reason.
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
  std::string tmpl = (fs::temp_directory_path() / "appstorage-store-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the string's own buffer, so from here on tmpl is the real path,
  // which the root URI, the file-name check and the clean-up all use.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string rootURI = "file://" + tmpl;
  List big{std::string(1000, 'n'), "Home", {}, 1};
  for (int i = 0; i < 2000; ++i) {
    std::string text = fmt::format("{:04} ", i);
    big.Items.push_back(Item{"", text + std::string(100 - text.size(), 'x'), 1, false});
  }
  List cjk{"", "", {Item{"", "茶", 1, false}}, 2};
  for (int i = 0; i < 100; ++i) cjk.Name += "買い物";  // 900 bytes
  auto client = std::make_shared<FakeClient>();
  client->put(big);
  client->put(cjk);
  {
    auto db = NewAppStorageDB(rootURI, "cartly-db");
    ASSERT_TRUE(db) << db.error().message();
    // An hour between flushes far outlasts the test, which drives its synchronisations with
    // explicit SyncNow calls instead.
    auto store = NewStore(client, *db, {.flushInterval = std::chrono::hours(1)});
    store->IsOnline = true;
    ASSERT_TRUE(store->SyncNow());
    std::map<std::string, List> lists = store->Lists();
    ASSERT_EQ(lists.count(big.Name), 1u);
    EXPECT_EQ(lists[big.Name].Items.size(), 2000u);
    EXPECT_EQ(lists[cjk.Name].Items.size(), 1u);

    // This is a copy: ticking the item changes nothing in the lists map, and the edit reaches the
    // store through Save.
    List edited = lists[big.Name];
    edited.Items[0].Checked = true;
    ASSERT_TRUE(store->Save(edited));
    ASSERT_TRUE(store->SyncNow());
    std::optional<List> sent = client->list(1);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Items.size(), 2000u);
    int checked = 0;
    for (const Item& item : sent->Items) checked += item.Checked;
    EXPECT_EQ(checked, 1);
    store->Bye();
  }
  auto reopened = NewAppStorageDB(rootURI, "cartly-db");
  ASSERT_TRUE(reopened);
  for (Collection c : {Collection::kCache, Collection::kOriginal}) {
    Result<List> back = (*reopened)->Get(c, big.Name);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->Items.size(), 2000u);
    EXPECT_EQ((*reopened)->Get(c, cjk.Name)->Name, cjk.Name);
  }
  // Names of 1000 and 900 bytes cannot stand as file names where one path component is limited to
  // 255 bytes, as on common Linux file systems.
  for (auto& e : fs::directory_iterator(fs::path(tmpl) / "cartly-db" / "cache")) {
    EXPECT_LE(e.path().filename().string().size(), 255u);
  }
  // The error-code overload keeps a failed removal from throwing out of the test.
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace
}  // namespace cartly
