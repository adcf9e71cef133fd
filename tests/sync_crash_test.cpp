// A synchronisation cut at each of its writes to the database, as a kill or a
// power loss would cut it, or at each answer of the server, as a broken
// connection loses it, then the program started again: every change the
// user made is on the server exactly once. The server is the fake, as 0.5
// and as v2; the databases are both of ours, on disk.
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
  std::function<Result<std::shared_ptr<Db>>(const std::string& dir,
                                            const std::shared_ptr<FileSystem>& fs)>
      open;
};

void PrintTo(const Opener& o, std::ostream* os) {
  *os << o.name;
}

class SyncCrashTest : public ::testing::TestWithParam<Opener> {
 protected:
  std::shared_ptr<Store> storeOver(std::shared_ptr<Db> db, FakeMealie& server) {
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

// The user's changes to a 0.5 server's list: ticks both ways, a removal, two
// additions, and a new list with an item. Items of 0.5 carry no identity, so
// only the queue's record that a change was being sent keeps it from landing
// twice.
class Sync05CrashTest : public SyncCrashTest {
 protected:
  void SetUp() override { freshServer(); }

  void freshServer() {
    server_ = std::make_unique<FakeMealie>(0, MealieApi::k05);
    server_->addUser("alice", "secret");
    server_->putList(
        List{.name = "Groceries",
             .items = {Item{.text = "Bread", .quantity = 1}, Item{.text = "Eggs", .quantity = 1},
                       Item{.text = "Milk", .quantity = 1, .checked = true}}});
  }

  // Saves the user's changes through a fresh store over `db`.
  void edit(std::shared_ptr<Db> db) {
    auto store = storeOver(std::move(db), *server_);
    ASSERT_TRUE(store->syncNow());
    List shown = store->lists().at("Groceries");
    std::erase_if(shown.items, [](const Item& item) { return item.text == "Eggs"; });
    for (Item& item : shown.items) item.checked = !item.checked;
    shown.items.push_back(Item{.text = "Apples", .quantity = 1});
    shown.items.push_back(Item{.text = "Pears", .quantity = 1});
    ASSERT_TRUE(store->save(shown));
    ASSERT_TRUE(store->save(
        List{.name = "Weekend", .items = {Item{.text = "Coffee", .quantity = 1}}, .id = -1}));
    store->bye();
  }

  // Starts the program again over `db` and checks the server.
  void restartAndCheck(std::shared_ptr<Db> db) {
    auto store = storeOver(db, *server_);
    ASSERT_TRUE(store->syncNow());
    ASSERT_TRUE(store->syncNow());
    EXPECT_EQ(*db->queueLength(), 0u);
    std::map<std::string, std::map<std::string, int>> onServer;
    for (const List& list : server_->lists()) {
      for (const Item& item : list.items)
        ++onServer[list.name][(item.checked ? "+" : "") + item.text];
      if (list.items.empty()) onServer[list.name];
    }
    EXPECT_EQ(onServer,
              (std::map<std::string, std::map<std::string, int>>{
                  {"Groceries", {{"+Bread", 1}, {"Milk", 1}, {"Apples", 1}, {"Pears", 1}}},
                  {"Weekend", {{"Coffee", 1}}}}));
    store->bye();
  }

  std::unique_ptr<FakeMealie> server_;
};

TEST_P(Sync05CrashTest, EveryChangeLandsOnceWhereverTheSynchronisationWasCut) {
  long cut = 1;
  for (bool hit = true; hit; ++cut) {
    SCOPED_TRACE("cut at counted call " + std::to_string(cut));
    testing::TempDir tmp{"sync05-crash-"};
    const std::string dir = (tmp.path() / "db").string();
    std::filesystem::create_directory(dir);
    freshServer();
    auto faults = std::make_shared<FaultFS>();
    {
      auto db = GetParam().open(dir, faults);
      ASSERT_TRUE(db) << db.error().message();
      ASSERT_NO_FATAL_FAILURE(edit(*db));
      auto store = storeOver(*db, *server_);
      faults->arm(cut, FaultFS::Mode::kStop);
      (void)store->syncNow();
      hit = faults->hit();
      store->bye();
    }
    auto db = GetParam().open(dir, nullptr);
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_NO_FATAL_FAILURE(restartAndCheck(*db));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(cut, 3) << "the synchronisation made hardly any writes";
}

// Each change the server made whose answer never came back: the request
// lands, the client sees a failure, and the next synchronisation resends.
TEST_P(Sync05CrashTest, EveryChangeLandsOnceWhateverAnswerWasLost) {
  const std::pair<std::string, std::string> requests[] = {
      {"POST", "/api/shopping-lists"},
      {"PUT", "/api/shopping-lists/0"},  // Groceries
      {"PUT", "/api/shopping-lists/1"},  // Weekend, made by the POST
  };
  for (const auto& [method, path] : requests) {
    SCOPED_TRACE(method + " " + path);
    testing::TempDir tmp{"sync05-lost-"};
    const std::string dir = (tmp.path() / "db").string();
    std::filesystem::create_directory(dir);
    freshServer();
    auto db = GetParam().open(dir, nullptr);
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_NO_FATAL_FAILURE(edit(*db));
    FakeMealie::Fault lost = FakeMealie::Fault::answer(502);
    lost.afterHandling = true;
    server_->inject(method, path, lost, 1);
    {
      auto store = storeOver(*db, *server_);
      EXPECT_FALSE(store->syncNow());
      store->bye();
    }
    ASSERT_NO_FATAL_FAILURE(restartAndCheck(*db));
    if (::testing::Test::HasFailure()) break;
  }
}

const auto kOpeners = ::testing::Values(
    Opener{"AppStorageDB",
           [](const std::string& dir,
              const std::shared_ptr<FileSystem>& fs) -> Result<std::shared_ptr<Db>> {
             CARTLY_ASSIGN_OR_RETURN(auto db, newAppStorageDb("file://" + dir, "cartly-db", fs));
             return std::shared_ptr<Db>(std::move(db));
           }},
    Opener{"MarlDB",
           [](const std::string& dir,
              const std::shared_ptr<FileSystem>& fs) -> Result<std::shared_ptr<Db>> {
             // The database keeps a reference: the file system lives as long as it.
             static std::map<std::string, std::shared_ptr<FileSystem>> kept;
             FileSystem& used = fs ? *(kept[dir] = fs) : defaultFileSystem();
             CARTLY_ASSIGN_OR_RETURN(auto db, newMarlDb(dir + "/cartly-db", used));
             return std::shared_ptr<Db>(std::move(db));
           }});

INSTANTIATE_TEST_SUITE_P(Databases, SyncCrashTest, kOpeners,
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Databases, Sync05CrashTest, kOpeners,
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cartly
