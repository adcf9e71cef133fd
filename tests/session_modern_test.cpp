// The window's flow, through its list session, against a current Mealie
// server (the fake in its v2 mode): what the user does in the Items tab ends
// on the server's items exactly, and items the user only ticked keep what the
// server knows of them.
#include <gmock/gmock.h>

#include "session_support.h"
#include "testing/fake_mealie.h"
#include "testing/signed_in.h"

namespace cartly::testing {
namespace {

using nlohmann::json;
using ::testing::UnorderedElementsAre;

// An item cut down to what the tests compare. The equality serves the matchers and the vector
// comparison, and the stream operator makes a failed expectation print the text and tick instead
// of raw bytes.
struct Row {
  std::string text;
  bool checked;
  bool operator==(const Row&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.text << ", " << r.checked << "}";
  }
};

// Starts each test with a session already signed in over HTTP to a fake server holding Groceries
// and Party. Actions go in through `s`; results are read back both from the session's rows and
// straight from the server's own store, so a change that only shows locally doesn't pass.
class SessionModernTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    server.addUser("alice", "pass word");
    std::string dairy = server.addLabel("Dairy");
    std::string cup = server.addUnit("cup", "cups");
    std::string flour = server.addFood("flour");
    groceries = server.addModernList("Groceries");
    // Has no note: its text comes from quantity, unit and food, so 2, cup/cups and flour show as
    // "2 cups flour". The ids are what a tick must not lose.
    flourItem = server.addModernItem(groceries, {{"quantity", 2},
                                                 {"unitId", cup},
                                                 {"foodId", flour},
                                                 {"labelId", dairy},
                                                 {"isFood", true}});
    server.addModernItem(groceries, {{"note", "Bread"}});
    server.addModernItem(groceries, {{"note", "Milk"}, {"checked", true}});
    party = server.addModernList("Party");
    server.addModernItem(party, {{"note", "Balloons"}});
    server.addModernItem(party, {{"note", "Candles"}});
    deps_.signIn = realSignIn();
    s = &start();
    s->connect(server.url(), "alice", "pass word");
    // Connecting finishes through the executor, so it has to be pumped. The names then prove that
    // both lists arrived; a fatal failure here keeps the test body from running.
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s->connecting(); }));
    ASSERT_EQ(s->names(), (std::vector<std::string>{"Groceries", "Party"}));
  }

  // Finds the first row with exactly this text, ticked or not. Rows shift as items are ticked,
  // added or removed, so look the number up right before each use. A miss records a failure but
  // doesn't end the test, and the caller goes on with -1.
  int row(const std::string& text) {
    const auto& items = s->shownList().items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].text == text) return static_cast<int>(i);
    ADD_FAILURE() << "no row " << text;
    return -1;
  }
  // Reads the server's store, not the session. An unknown list gives an empty result, the same as
  // a list without items.
  std::vector<Row> serverRows(const std::string& listId) {
    std::vector<Row> out;
    if (auto list = server.modernList(listId)) {
      for (const auto& item : (*list)["listItems"])
        out.push_back({item["display"].get<std::string>(), item["checked"].get<bool>()});
    }
    return out;
  }
  // Gives the id of the first list with this name, for lists the session creates and whose id the
  // test can't know beforehand.
  std::optional<std::string> listNamed(const std::string& name) {
    for (const auto& l : server.modernLists())
      if (l["name"] == name) return l["id"].get<std::string>();
    return std::nullopt;
  }

  FakeMealie server{0, MealieApi::kV2};
  std::string groceries, party, flourItem;
  // Borrowed from start(); not deleted here.
  ListSession* s = nullptr;
};

TEST_F(SessionModernTest, TickUntickAddEditDeleteCompletedAndAddAList) {
  // A copy taken before any action, to compare the item's fields with after the tick. Flour was
  // added first, hence index 0.
  json flourBefore = (*server.modernList(groceries))["listItems"][0];

  s->chooseList("Groceries");
  s->tick(row("2 cups flour"), true);
  s->tick(row("Milk"), false);
  s->addItem("Apples");
  s->startEditing(row("Bread"));
  s->finishEditing(row("Bread"), "Rye bread");
  s->chooseList("Party");
  s->tick(row("Candles"), true);
  // Party is the shown list, so only Candles goes. The flour ticked in Groceries must survive, as
  // the expectations below check.
  s->deleteCompleted();
  s->answerPurge(true);
  s->addList("Weekend");
  s->chooseList("Weekend");
  s->addItem("Coffee");
  s->syncNow();

  // Groceries goes from 3 items to 4 with Apples, Party from 2 to 1 without Candles, and Weekend
  // has to exist with 1. None of these holds before the changes are sent, so the wait can't end
  // early.
  auto settled = [&] {
    auto weekend = listNamed("Weekend");
    return weekend && serverRows(*weekend).size() == 1 && serverRows(party).size() == 1 &&
           serverRows(groceries).size() == 4;
  };
  ASSERT_TRUE(executor_.pumpUntil(settled)) << ::testing::PrintToString(serverRows(groceries));
  EXPECT_THAT(serverRows(groceries),
              UnorderedElementsAre(Row{"2 cups flour", true}, Row{"Milk", false},
                                   Row{"Rye bread", false}, Row{"Apples", false}));
  EXPECT_THAT(serverRows(party), UnorderedElementsAre(Row{"Balloons", false}));
  EXPECT_THAT(serverRows(*listNamed("Weekend")), UnorderedElementsAre(Row{"Coffee", false}));

  json flourAfter;
  const json after = *server.modernList(groceries);
  // Matched by id, since a tick may change the item's place. If it were gone, flourAfter would
  // stay null and the comparisons would fail.
  for (const auto& item : after["listItems"])
    if (item["id"] == flourItem) flourAfter = item;
  for (const char* key : {"foodId", "unitId", "labelId", "food", "unit", "label", "quantity"}) {
    EXPECT_EQ(flourAfter[key], flourBefore[key]) << key;
  }
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
}

TEST_F(SessionModernTest, ListsOfOneNameAreEachShownAndChangedApart) {
  std::string second = server.addModernList("Party");
  server.addModernItem(second, {{"note", "Candles"}});
  s->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return s->rows().size() == 3; }));
  const auto& rows = s->rows();
  EXPECT_EQ(s->names(), (std::vector<std::string>{"Groceries", "Party", "Party"}));
  EXPECT_FALSE(rows[0].sharedName);
  EXPECT_TRUE(rows[1].sharedName && rows[2].sharedName);
  EXPECT_NE(rows[1].key, rows[2].key);
  EXPECT_EQ(rows[1].itemCount, 2u);  // the older list first
  EXPECT_EQ(rows[2].itemCount, 1u);
  EXPECT_LT(rows[1].createdAt, rows[2].createdAt);

  // The newer one, chosen by its row, takes the tick; the older one keeps
  // its own Candles open.
  const std::string newer = rows[2].key;
  // Chosen by key, as the name "Party" fits two lists. The single item then confirms the choice:
  // the older Party has two.
  s->chooseList(newer);
  ASSERT_EQ(s->shownList().items.size(), 1u);
  s->tick(row("Candles"), true);
  s->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] {
    return serverRows(second) == std::vector<Row>{{"Candles", true}};
  }));
  EXPECT_THAT(serverRows(party),
              UnorderedElementsAre(Row{"Balloons", false}, Row{"Candles", false}));
  EXPECT_EQ(listKey(s->shownList()), newer);

  // A new list of a name that exists selects the existing one and makes none.
  s->addList("Party");
  // Checked without pumping the executor, so the existing name has to be noticed within the call
  // itself.
  EXPECT_EQ(s->rows().size(), 3u);
  EXPECT_EQ(observer_.notices.back(),
            (Notice{.kind = Notice::Kind::kListExists, .listName = "Party"}));
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
}

// A delete taken back after the server saw it puts the item back where it
// stood, on the server too, not after the list's last item.
TEST_F(SessionModernTest, AnUndoneDeleteComesBackToItsPlace) {
  // Puts open items behind Bread, so that a restore at the end would change the order. With the
  // three from SetUp the list has 6.
  for (const char* note : {"Eggs", "Tea", "Jam"}) server.addModernItem(groceries, {{"note", note}});
  s->syncNow();
  s->chooseList("Groceries");
  ASSERT_TRUE(executor_.pumpUntil([&] { return s->shownList().items.size() == 6; }));
  // Empty when the server has no such item, which lets the waits below use it for both the delete
  // and the return. They test for presence, so a position of 0 still counts as there.
  auto positionOf = [&](const std::string& display) -> std::optional<int64_t> {
    const json list = server.modernList(groceries).value_or(json::object());
    for (const auto& item : list.value("listItems", json::array()))
      if (item["display"] == display) return item["position"].get<int64_t>();
    return std::nullopt;
  };
  auto openItems = [&] {
    std::vector<std::string> open;
    for (const Item& item : s->shownList().items)
      if (!item.checked) open.push_back(item.text);
    return open;
  };
  const std::vector<std::string> before = openItems();
  const std::optional<int64_t> place = positionOf("Bread");
  ASSERT_TRUE(place);

  s->deleteItem(row("Bread"));
  s->syncNow();
  // Undo must wait until the server has lost the item; sooner, it might merely take back an unsent
  // delete and nothing would need restoring there.
  ASSERT_TRUE(executor_.pumpUntil([&] { return !positionOf("Bread"); }));
  s->undo();
  // The undo shows in the window at once, before any synchronisation.
  EXPECT_EQ(openItems(), before);
  s->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return positionOf("Bread").has_value(); }));
  EXPECT_EQ(positionOf("Bread"), place);
  // The server's copy, fetched again, shows it there as well.
  auto shownPlace = [&]() -> std::optional<double> {
    // An item without server details gives no place, so the wait goes on until the shown copy
    // carries the server's position.
    for (const Item& item : s->shownList().items)
      if (item.text == "Bread" && item.details) return item.details->position;
    return std::nullopt;
  };
  s->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return shownPlace() == static_cast<double>(*place); }));
  EXPECT_EQ(openItems(), before);
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
}

}  // namespace
}  // namespace cartly::testing
