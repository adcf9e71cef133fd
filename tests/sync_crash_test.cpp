// A synchronisation with a current Mealie cut at each of its writes to the
// database, as a kill or a power loss would cut it, then the program started
// again: every change the user made is on the server exactly once. The
// server is the fake in its v2 mode; the databases are both of ours, on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "net/sign_in.h"
#include "storage/app_storage/app_storage_db.h"
#include "storage/marl_db/marl_db.h"
#include "sync/store.h"
#include "testing/fake_mealie.h"
#include "testing/fault_fs.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

using nlohmann::json;

struct Opener {
  std::string name;
  // The database in `dir` over `fs` (which outlives it).
  std::function<Result<std::shared_ptr<DB>>(const std::string& dir,
                                            const std::shared_ptr<FileSystem>& fs)>
      open;
};

void PrintTo(const Opener& o, std::ostream* os) {
  *os << o.name;
}

class SyncCrashTest : public ::testing::TestWithParam<Opener> {
 protected:
  std::shared_ptr<Store> storeOver(std::shared_ptr<DB> db, FakeMealie& server) {
    auto client = signIn({.serverUrl = server.url(), .username = "alice", .password = "secret"});
    EXPECT_TRUE(client) << client.error().message();
    auto store = newStore(*client, std::move(db), {.flushInterval = std::chrono::hours(1)});
    store->setOnline(true);
    return store;
  }

  // How many items of the server's list `listId` show `text`, and ticked.
  static std::map<std::string, int> counts(const FakeMealie& server, const std::string& listId) {
    std::map<std::string, int> out;
    if (auto list = server.modernList(listId)) {
      for (const auto& item : (*list)["listItems"]) {
        std::string text = item["display"].get<std::string>();
        if (item["checked"].get<bool>()) text = "+" + text;
        ++out[text];
      }
    }
    return out;
  }
};

TEST_P(SyncCrashTest, EveryChangeLandsOnceWhereverTheSynchronisationWasCut) {
  long cut = 1;
  for (bool hit = true; hit; ++cut) {
    SCOPED_TRACE("cut at counted call " + std::to_string(cut));
    testing::TempDir tmp{"sync-crash-"};
    const std::string dir = (tmp.path() / "db").string();
    std::filesystem::create_directory(dir);
    FakeMealie server{0, MealieApi::kV2};
    server.addUser("alice", "secret");
    const std::string groceries = server.addModernList("Groceries");
    server.addModernItem(groceries, {{"note", "Bread"}});
    server.addModernItem(groceries, {{"quantity", 2},
                                     {"unitId", server.addUnit("cup", "cups")},
                                     {"foodId", server.addFood("flour")},
                                     {"isFood", true}});
    server.addModernItem(groceries, {{"note", "Milk"}, {"checked", true}});

    auto faults = std::make_shared<FaultFS>();
    {
      auto db = GetParam().open(dir, faults);
      ASSERT_TRUE(db) << db.error().message();
      auto store = storeOver(*db, server);
      ASSERT_TRUE(store->syncNow());
      List shown;
      for (auto& [key, list] : store->lists())
        if (list.name == "Groceries") shown = list;
      for (Item& item : shown.items) {
        if (item.text == "Bread" || item.text == "Milk") item.checked = !item.checked;
      }
      shown.items.push_back(Item{.text = "Apples", .quantity = 1});
      shown.items.push_back(Item{.text = "Pears", .quantity = 1});
      ASSERT_TRUE(store->save(shown));
      List weekend = newList("Weekend");
      ASSERT_TRUE(store->save(weekend, &weekend));
      weekend.items.push_back(Item{.text = "Coffee", .quantity = 1});
      ASSERT_TRUE(store->save(weekend));

      faults->arm(cut, FaultFS::Mode::kStop);
      (void)store->syncNow();  // fails, or not, where it was cut
      hit = faults->hit();
      store->bye();
    }

    // The program starts again over what the disk kept.
    auto db = GetParam().open(dir, nullptr);
    ASSERT_TRUE(db) << db.error().message();
    auto store = storeOver(*db, server);
    ASSERT_TRUE(store->syncNow());
    ASSERT_TRUE(store->syncNow());
    EXPECT_EQ(*(*db)->queueLength(), 0u);

    EXPECT_EQ(counts(server, groceries),
              (std::map<std::string, int>{
                  {"+Bread", 1}, {"2 cups flour", 1}, {"Milk", 1}, {"Apples", 1}, {"Pears", 1}}));
    int weekends = 0;
    for (const auto& list : server.modernLists()) {
      if (list["name"] != "Weekend") continue;
      ++weekends;
      EXPECT_EQ(counts(server, list["id"].get<std::string>()),
                (std::map<std::string, int>{{"Coffee", 1}}));
    }
    EXPECT_EQ(weekends, 1);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(cut, 3) << "the synchronisation made hardly any writes";
}

INSTANTIATE_TEST_SUITE_P(
    Databases, SyncCrashTest,
    ::testing::Values(Opener{"AppStorageDB",
                             [](const std::string& dir, const std::shared_ptr<FileSystem>& fs)
                                 -> Result<std::shared_ptr<DB>> {
                               CARTLY_ASSIGN_OR_RETURN(
                                   auto db, newAppStorageDB("file://" + dir, "cartly-db", fs));
                               return std::shared_ptr<DB>(std::move(db));
                             }},
                      Opener{
                          "MarlDB",
                          [](const std::string& dir,
                             const std::shared_ptr<FileSystem>& fs) -> Result<std::shared_ptr<DB>> {
                            // The database keeps a reference: the file system lives as long as it.
                            static std::map<std::string, std::shared_ptr<FileSystem>> kept;
                            FileSystem& used = fs ? *(kept[dir] = fs) : defaultFileSystem();
                            CARTLY_ASSIGN_OR_RETURN(auto db, newMarlDB(dir + "/cartly-db", used));
                            return std::shared_ptr<DB>(std::move(db));
                          }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cartly
