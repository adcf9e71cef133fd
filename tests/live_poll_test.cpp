// The light poll against the fake server's current-Mealie modes: what one
// poll costs when nothing moved, that what another user changed arrives as a
// full synchronisation would bring it, and that the store puts it in place
// without losing a change of its own.
#include <atomic>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/sign_in.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_mealie.h"
#include "testing/holding_db.h"

namespace cartly {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kToken = "long-lived-token-0123456789";

std::string basePath(MealieApi api) {
  return api == MealieApi::kV1 ? "/api/groups/shopping" : "/api/households/shopping";
}

struct Shown {
  std::string text;
  bool checked;
  bool operator==(const Shown&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "{" << s.text << ", " << s.checked << "}";
  }
};

std::vector<Shown> shownItems(const List& list) {
  std::vector<Shown> out;
  for (const Item& item : list.items) out.push_back({item.text, item.checked});
  return out;
}

// A store over a client signed in to the fake, synchronised once.
struct Engine {
  std::shared_ptr<Client> client;
  std::shared_ptr<VolatileMemoryDb> db = std::make_shared<VolatileMemoryDb>("cartly-db");
  std::shared_ptr<Store> store;

  explicit Engine(const FakeMealie& server,
                  std::chrono::nanoseconds flushInterval = std::chrono::hours(1)) {
    client = *signIn({.serverUrl = server.url(), .password = kToken});
    store = newStore(client, db, {.flushInterval = flushInterval});
    store->setOnline(true);
  }
  // The list named `name` as the store holds it.
  List list(const std::string& name) {
    for (auto& [key, l] : store->lists()) {
      if (l.name == name) return l;
    }
    ADD_FAILURE() << "no list " << name;
    return {};
  }
};

class LivePollTest : public ::testing::TestWithParam<MealieApi> {
 protected:
  void SetUp() override {
    server.addToken(kToken);
    groceries = server.addModernList("Groceries");
    milk = server.addModernItem(groceries, {{"note", "Milk"}});
    bread = server.addModernItem(groceries, {{"note", "Bread"}});
    party = server.addModernList("Party");
    server.addModernItem(party, {{"note", "Balloons"}});
    ASSERT_TRUE(engine.store->syncNow());
    server.clearRequests();
  }

  std::vector<std::string> requestLines() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  FakeMealie server{0, GetParam()};
  Engine engine{server};
  std::string groceries, milk, bread, party;
};

TEST_P(LivePollTest, NothingMovedIsOneSmallRequest) {
  for (int round = 0; round < 3; ++round) {
    auto outcome = engine.store->poll();
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_TRUE(outcome->supported);
    EXPECT_THAT(outcome->changed, IsEmpty());
    EXPECT_FALSE(outcome->unsent);
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method + " " + r.path, "GET " + basePath(GetParam()) + "/lists");
    EXPECT_THAT(r.query, HasSubstr("queryFilter="));
    EXPECT_LE(r.answerBytes, 100u) << r.query;
  }
}

// Each change another user makes through Mealie's API arrives with the poll
// that follows it, read with one request beside the summaries, and leaves the
// store holding what a full synchronisation from scratch would hold.
TEST_P(LivePollTest, AnotherUsersChangeArrivesAsASynchronisationWouldBringIt) {
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* list;
    std::vector<Shown> expected;
  };
  std::string fresh;
  const std::vector<Case> cases = {
      {"tick",
       [&] {
         server.patchModernItem(milk, {{"checked", true}});
       },
       "Groceries",
       {{"Bread", false}, {"Milk", true}}},
      {"edit",
       [&] {
         server.patchModernItem(bread, {{"note", "Rye bread"}});
       },
       "Groceries",
       {{"Rye bread", false}, {"Milk", true}}},
      {"new item",
       [&] {
         server.addModernItem(groceries, {{"note", "Eggs"}});
       },
       "Groceries",
       {{"Rye bread", false}, {"Eggs", false}, {"Milk", true}}},
      {"deleted item",
       [&] { server.removeModernItem(milk); },
       "Groceries",
       {{"Rye bread", false}, {"Eggs", false}}},
      {"new list",
       [&] {
         fresh = server.addModernList("Hardware");
         server.addModernItem(fresh, {{"note", "Nails"}});
       },
       "Hardware",
       {{"Nails", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    server.clearRequests();
    auto outcome = engine.store->poll();
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->changed.size(), 1u);
    EXPECT_EQ(server.requestCount(), 2u);  // the summaries, then the list that moved
    EXPECT_EQ(shownItems(engine.list(c.list)), c.expected);

    Engine scratch{server};
    ASSERT_TRUE(scratch.store->syncNow());
    EXPECT_EQ(engine.store->lists(), scratch.store->lists());
  }
}

TEST_P(LivePollTest, UnsentChangesLeaveWhatMovedToTheSynchronisation) {
  List mine = engine.list("Groceries");
  mine.items[1].checked = true;  // Bread, here
  ASSERT_TRUE(engine.store->save(mine));
  server.patchModernItem(milk, {{"checked", true}});  // there

  auto outcome = engine.store->poll();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_TRUE(outcome->unsent);
  EXPECT_THAT(outcome->changed, IsEmpty());
  EXPECT_THAT(shownItems(engine.list("Groceries")),
              ElementsAre(Shown{"Milk", false}, Shown{"Bread", true}));

  ASSERT_TRUE(engine.store->syncNow());
  EXPECT_THAT(shownItems(engine.list("Groceries")),
              ElementsAre(Shown{"Milk", true}, Shown{"Bread", true}));
}

// The window still shows the copy from before the poll: an edit saved from
// it changes only what the user changed.
TEST_P(LivePollTest, AnEditOfTheCopyShownBeforeThePollKeepsWhatMoved) {
  List shown = engine.list("Groceries");
  server.patchModernItem(milk, {{"checked", true}});
  auto outcome = engine.store->poll();
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_EQ(outcome->changed.size(), 1u);

  shown.items.erase(shown.items.begin() + 1);  // Bread
  ASSERT_TRUE(engine.store->save(shown));
  ASSERT_TRUE(engine.store->syncNow());
  EXPECT_THAT(shownItems(engine.list("Groceries")), ElementsAre(Shown{"Milk", true}));
  auto onServer = server.modernList(groceries);
  ASSERT_TRUE(onServer);
  ASSERT_EQ((*onServer)["listItems"].size(), 1u);
  EXPECT_EQ((*onServer)["listItems"][0]["checked"], true);
}

TEST_P(LivePollTest, SendsNothingWhileOffline) {
  engine.store->setOnline(false);
  server.patchModernItem(milk, {{"checked", true}});
  auto outcome = engine.store->poll();
  ASSERT_TRUE(outcome);
  EXPECT_THAT(outcome->changed, IsEmpty());
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_P(LivePollTest, AFailedPollChangesNothingAndTheNextOneCatchesUp) {
  server.patchModernItem(milk, {{"checked", true}});
  server.inject("GET", basePath(GetParam()) + "/lists/" + groceries, FakeMealie::Fault::answer(500),
                1);
  EXPECT_FALSE(engine.store->poll());
  EXPECT_THAT(shownItems(engine.list("Groceries")),
              ElementsAre(Shown{"Milk", false}, Shown{"Bread", false}));
  auto outcome = engine.store->poll();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_THAT(shownItems(engine.list("Groceries")),
              ElementsAre(Shown{"Bread", false}, Shown{"Milk", true}));
}

// What a synchronisation tells its report listener: the lists whose copies
// here it changed (as lists() then shows them), the keys of the lists it
// removed, and whether it read the server's lists; a report shown at once
// is taken.
TEST_P(LivePollTest, AReportSaysWhatTheSynchronisationChangedHere) {
  std::vector<SyncReport> reports;
  engine.store->setReportListener([&](const SyncReport& report) { reports.push_back(report); });
  const std::string partyKey = listKey(engine.list("Party"));
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> changed;  // names
    std::vector<std::string> removedKeys;
    bool listsRead;
  };
  const std::vector<Case> cases = {
      {"nothing moved", [] {}, {}, {}, true},
      {"tick",
       [&] {
         server.patchModernItem(milk, {{"checked", true}});
       },
       {"Groceries"},
       {},
       true},
      {"a change sent, merged with one there",
       [&] {
         List mine = engine.list("Groceries");
         mine.items.push_back(Item{.text = "Eggs"});
         ASSERT_TRUE(engine.store->save(mine));
         server.patchModernItem(bread, {{"note", "Rye bread"}});
       },
       {"Groceries"},
       {},
       true},
      {"new list and a deleted one",
       [&] {
         server.addModernItem(server.addModernList("Hardware"), {{"note", "Nails"}});
         server.removeModernList(party);
       },
       {"Hardware"},
       {partyKey},
       true},
      {"a change sent, the lists unread",
       [&] {
         List mine = engine.list("Groceries");
         mine.items.push_back(Item{.text = "Tea"});
         ASSERT_TRUE(engine.store->save(mine));
         server.inject("GET", basePath(GetParam()) + "/lists", FakeMealie::Fault::answer(500));
       },
       {"Groceries"},
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    c.change();
    (void)engine.store->syncNow();
    ASSERT_EQ(reports.size(), 1u);
    const SyncReport& report = reports[0];
    EXPECT_EQ(report.listsRead, c.listsRead);
    EXPECT_EQ(static_cast<bool>(report.status), c.listsRead);
    EXPECT_EQ(report.removedKeys, c.removedKeys);
    std::vector<std::string> changed;
    auto here = engine.store->lists();
    for (const List& list : report.changed) {
      changed.push_back(list.name);
      EXPECT_EQ(list, here.at(listKey(list)));
    }
    EXPECT_EQ(changed, c.changed);
    EXPECT_TRUE(engine.store->showing(report));
  }
  server.clearFaults();
  engine.store->setOnline(false);
  ASSERT_TRUE(engine.store->syncNow());
  EXPECT_THAT(reports, ::testing::SizeIs(1));  // none while offline
}

// The window shows only the lists a report brought. A list it still shows
// from before an earlier synchronisation keeps being measured against that
// copy, so an edit of it never undoes what that synchronisation brought; and
// the next report brings that list again, so the window catches up even when
// that round doesn't change it.
TEST_P(LivePollTest, AnEditOfAListNotInTheReportShownKeepsWhatMovedBefore) {
  List groceriesShown = engine.list("Groceries");
  List partyShown = engine.list("Party");
  std::vector<SyncReport> reports;
  engine.store->setReportListener([&](const SyncReport& report) { reports.push_back(report); });

  // Cake arrives on Party; a save of Groceries comes before the window
  // shows that, so it keeps its Party.
  server.addModernItem(party, {{"note", "Cake"}});
  ASSERT_TRUE(engine.store->syncNow());
  groceriesShown.items[0].checked = true;
  ASSERT_TRUE(engine.store->save(groceriesShown));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(engine.store->showing(reports[0]));

  // The next synchronisation brings Groceries, which moved, and Party again,
  // which the window never took.
  server.patchModernItem(bread, {{"note", "Rye bread"}});
  ASSERT_TRUE(engine.store->syncNow());
  ASSERT_EQ(reports.size(), 2u);
  std::vector<std::string> names;
  for (const List& list : reports[1].changed) names.push_back(list.name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Groceries", "Party"));

  // A save of the Party it still shows, before it takes that report.
  partyShown.items[0].checked = true;  // Balloons, in the copy without Cake
  ASSERT_TRUE(engine.store->save(partyShown));
  EXPECT_FALSE(engine.store->showing(reports[1]));
  ASSERT_TRUE(engine.store->syncNow());
  EXPECT_THAT(shownItems(engine.list("Party")),
              ElementsAre(Shown{"Cake", false}, Shown{"Balloons", true}));
  auto onServer = server.modernList(party);
  ASSERT_TRUE(onServer);
  EXPECT_EQ((*onServer)["listItems"].size(), 2u);

  // A round that changes nothing still brings what the window didn't take.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(engine.store->showing(reports[2]));
  ASSERT_TRUE(engine.store->syncNow());
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_THAT(reports[3].changed, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Versions, LivePollTest, ::testing::Values(MealieApi::kV1, MealieApi::kV2),
                         [](const auto& info) {
                           return std::string(info.param == MealieApi::kV1 ? "V1" : "V2");
                         });

// Servers whose lists' stamps don't follow their items can't be polled: the
// poll says so without a request.
TEST(LivePollUnsupportedTest, ServersWithoutMovingStampsAreNotPolled) {
  struct Case {
    const char* what;
    MealieApi api;
    std::optional<std::string> version;
  };
  for (const Case& c : {Case{"0.5", MealieApi::k05, std::nullopt},
                        Case{"v1.7", MealieApi::kV1, std::string("v1.7.0")}}) {
    SCOPED_TRACE(c.what);
    FakeMealie server{0, c.api};
    server.addToken(kToken);
    if (c.version) server.setAboutVersion(c.version);
    Engine engine{server};
    ASSERT_TRUE(engine.store->syncNow());
    server.clearRequests();
    auto outcome = engine.store->poll();
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_FALSE(outcome->supported);
    EXPECT_EQ(server.requestCount(), 0u);
  }
}

// Polls, saves, synchronisations of the loop and another user's changes all
// at once: every change made here reaches the server, and the store ends
// with every change made there.
// The window's saves reach the disk behind it. One still on its way was
// made from the copy shown before the poll: the poll's lists are not shown
// over it, and the synchronisation brings both changes.
TEST(LivePollWriteBehindTest, APollIsNotShownOverASaveStillOnItsWay) {
  FakeMealie server{0, MealieApi::kV2};
  server.addToken(kToken);
  const std::string groceries = server.addModernList("Groceries");
  const std::string milk = server.addModernItem(groceries, {{"note", "Milk"}});
  server.addModernItem(groceries, {{"note", "Bread"}});
  auto db = std::make_shared<HoldingDb>();
  auto store = newStore(*signIn({.serverUrl = server.url(), .password = kToken}), db,
                        {.flushInterval = std::chrono::hours(1), .writeBehind = true});
  store->setOnline(true);
  ASSERT_TRUE(store->syncNow());
  auto groceriesHere = [&] {
    for (auto& [key, l] : store->lists()) {
      if (l.name == "Groceries") return l;
    }
    return List{};
  };
  List shown = groceriesHere();
  ASSERT_EQ(shown.items.size(), 2u);

  // Milk ticked there; the poll brings it; Bread ticked here before the
  // window shows what the poll brought.
  server.patchModernItem(milk, {{"checked", true}});
  auto brought = store->poll();
  ASSERT_TRUE(brought) << brought.error().message();
  ASSERT_EQ(brought->changed.size(), 1u);
  shown.items[1].checked = true;
  db->hold();
  struct LetGo {
    HoldingDb& db;
    ~LetGo() { db.letGo(); }
  } letGo{*db};  // before the store ends, whatever fails
  ASSERT_TRUE(store->saveLater(shown));
  ASSERT_TRUE(db->waitArrived(1));
  EXPECT_FALSE(store->showing(*brought));

  db->letGo();
  store->waitForSaves();
  ASSERT_TRUE(store->syncNow());
  EXPECT_THAT(shownItems(groceriesHere()), ElementsAre(Shown{"Milk", true}, Shown{"Bread", true}));
  store->bye();
}

// A new list the window saves behind itself, with the marker it gave it,
// is created once on the server with that marker, however often it is
// saved from its copy without an ID.
TEST(LivePollWriteBehindTest, ANewListSavedBehindIsCreatedOnceWithItsMarker) {
  FakeMealie server{0, MealieApi::kV2};
  server.addToken(kToken);
  server.addModernList("Groceries");
  auto store = newStore(*signIn({.serverUrl = server.url(), .password = kToken}),
                        std::make_shared<VolatileMemoryDb>("cartly-db"),
                        {.flushInterval = std::chrono::hours(1), .writeBehind = true});
  store->setOnline(true);
  ASSERT_TRUE(store->syncNow());

  const std::string marker = newUuid();
  List fresh{.name = "Hardware", .id = -1, .details = ListDetails{.marker = marker}};
  for (const char* text : {"Nails", "Screws"}) {
    fresh.items.push_back(Item{.text = text});
    ASSERT_TRUE(store->saveLater(fresh));
  }
  ASSERT_TRUE(store->syncNow());
  fresh.items.push_back(Item{.text = "Glue"});  // still the copy without an ID
  ASSERT_TRUE(store->saveLater(fresh));
  ASSERT_TRUE(store->syncNow());

  std::vector<json> made;
  for (const json& list : server.modernLists()) {
    if (list["name"] == "Hardware") made.push_back(list);
  }
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["extras"]["cartlyMarker"], marker);
  std::vector<std::string> notes;
  for (const json& item : made[0]["listItems"]) notes.push_back(item["note"]);
  EXPECT_THAT(notes, ::testing::UnorderedElementsAre("Nails", "Screws", "Glue"));
  std::vector<List> here;
  for (auto& [key, list] : store->lists()) {
    if (list.name == "Hardware") here.push_back(list);
  }
  ASSERT_EQ(here.size(), 1u);
  EXPECT_GE(here[0].id, 0);
  ASSERT_TRUE(here[0].details);
  EXPECT_EQ(here[0].details->marker, marker);
  store->bye();
}

TEST(LivePollStressTest, PollsRacingSavesAndSynchronisationsLoseNothing) {
  FakeMealie server{0, MealieApi::kV2};
  server.addToken(kToken);
  const std::string mine = server.addModernList("Mine");
  const std::string theirs = server.addModernList("Theirs");
  constexpr int kItems = 12;
  std::vector<std::string> theirItems;
  for (int i = 0; i < kItems; ++i) {
    server.addModernItem(mine, {{"note", "mine " + std::to_string(i)}});
    theirItems.push_back(server.addModernItem(theirs, {{"note", "theirs " + std::to_string(i)}}));
  }
  Engine engine{server, std::chrono::milliseconds(15)};
  ASSERT_TRUE(engine.store->syncNow());

  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop) (void)engine.store->poll();
  });
  std::thread other([&] {
    for (const auto& id : theirItems) server.patchModernItem(id, {{"checked", true}});
  });
  for (int i = 0; i < kItems; ++i) {
    List list = engine.list("Mine");
    for (Item& item : list.items) {
      if (item.text == "mine " + std::to_string(i)) item.checked = true;
    }
    ASSERT_TRUE(engine.store->save(list));
  }
  other.join();
  stop = true;
  poller.join();
  ASSERT_TRUE(engine.store->syncNow());
  ASSERT_TRUE(engine.store->syncNow());

  auto onServer = server.modernList(mine);
  ASSERT_TRUE(onServer);
  for (const auto& item : (*onServer)["listItems"]) EXPECT_EQ(item["checked"], true) << item;
  for (const List& list : {engine.list("Mine"), engine.list("Theirs")}) {
    EXPECT_EQ(list.items.size(), static_cast<size_t>(kItems));
    for (const Item& item : list.items) EXPECT_TRUE(item.checked) << list.name << ": " << item.text;
  }
}

}  // namespace
}  // namespace cartly
