// The window's flow, through its list session, against a real Mealie: the
// window's own database on disk and the real client. What the user does in
// the Items tab (online, offline, across a restart and between another
// user's changes) ends on the server as exactly that change, and every item
// the user didn't touch keeps every field the server holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <httplib.h>

#include <thread>

#include "net/sign_in.h"
#include "real_mealie.h"
#include "session_support.h"
#include "storage/app_storage/app_storage_db.h"
#include "testing/signed_in.h"
#include "testing/temp_dir.h"

namespace cartly::realmealie {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A synchronisation against a real server, the sign-in included: generous,
// since the server runs beside the other tests on few cores.
constexpr auto kServerTimeout = 90s;

std::map<std::string, json> byId(const std::vector<json>& items) {
  std::map<std::string, json> out;
  for (const auto& item : items) out[item.value("id", "")] = item;
  return out;
}

// The text the session shows for an item: its display, else its note.
std::string shownText(const json& item) {
  std::string display = item.value("display", "");
  return display.empty() ? item.value("note", "") : display;
}

// What one step does to a list on the server, items named as the session
// shows them. Every other item stays as it was, field for field.
struct Expected {
  std::set<std::string> gone = {};
  // The texts of the new items, each a plain note the user typed.
  std::set<std::string> added = {};
  // Items ticked or unticked: only "checked" (and "updatedAt") moves.
  std::map<std::string, bool> checked = {};
  // Note items whose text the user edited, with their new note: the same
  // item, only its note (and display and "updatedAt") moves.
  std::map<std::string, std::string> edited = {};
};

class RealMealieSession : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_REAL_MEALIE();
    deps_ = testing::signedInDeps();
    // Only the user's actions synchronise: the loop's timer is not due within a test.
    deps_.flushInterval = std::chrono::hours(1);
    settings_.urlValue = server().url;
    openSession();
  }

  // The window's start-up over the database in the temp dir, as a restart
  // finds it.
  void openSession() {
    session_.reset();
    auto db = newAppStorageDb("file://" + tmp_.path().string(), "cartly-db");
    ASSERT_TRUE(db) << db.error().message();
    db_ = *db;
    session_ = std::make_unique<ListSession>(db_, settings_, executor_, observer_, deps_);
    session_->start();
    ASSERT_TRUE(executor_.pumpUntil([&] { return !session_->signingIn(); }));
    executor_.pump();
  }

  // Connect, and waits until it ended; true when it signed in and synchronised.
  bool connect(const std::string& user, const std::string& password) {
    const size_t errors = observer_.userErrors.size();
    session_->connect(server().url, user, password);
    EXPECT_TRUE(executor_.pumpUntil([&] { return !session_->connecting(); }, kServerTimeout))
        << "Connect never ended";
    return closeErrorsSince(errors);
  }

  // "Sync now", and waits for its outcome; true when it succeeded and left
  // nothing queued.
  bool syncNow() {
    const auto synced = observer_.status.lastSynced;
    const size_t errors = observer_.userErrors.size();
    session_->syncNow();
    EXPECT_TRUE(executor_.pumpUntil(
        [&] {
          return observer_.userErrors.size() > errors ||
                 (observer_.status.lastSynced != synced && observer_.status.changesWaiting == 0);
        },
        kServerTimeout))
        << "no synchronisation ended";
    return closeErrorsSince(errors);
  }

  // Closes the dialogs of errors shown since `errors`; true when none was.
  bool closeErrorsSince(size_t errors) {
    if (observer_.userErrors.size() == errors) return true;
    session_->userErrorClosed();
    return false;
  }

  int row(const std::string& text) {
    const auto& items = session_->shownList().items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].text == text) return static_cast<int>(i);
    ADD_FAILURE() << "no row " << text;
    return -1;
  }

  // Two lists made in Mealie as its users make them: plain notes, a food
  // with a unit and an amount, a fraction, a labelled item, an item with
  // extras and a ticked one.
  void seed() {
    groceries_ = uniqueName("Groceries");
    const std::string groceriesId = api_.createList(groceries_);
    const std::string cups = api_.unit("cup", "cups");
    const std::vector<std::pair<std::string, json>> items{
        {"bread", {{"note", "Bread"}}},
        {"rice", {{"note", "Rice"}}},
        {"coffee", {{"note", "Coffee"}, {"checked", true}}},
        {"flour",
         {{"quantity", 2}, {"unitId", cups}, {"foodId", api_.food("flour")}, {"isFood", true}}},
        {"sugar",
         {{"quantity", 1.75}, {"unitId", cups}, {"foodId", api_.food("sugar")}, {"isFood", true}}},
        {"milk", {{"note", "Milk"}, {"quantity", 2}, {"labelId", api_.label("Dairy")}}},
        {"eggs", {{"note", "Eggs"}, {"quantity", 12}, {"extras", {{"brand", "Happy Hen"}}}}},
    };
    std::vector<json> wire;
    for (const auto& [key, item] : items) wire.push_back(item);
    auto made = api_.addItems(groceriesId, wire);
    ASSERT_EQ(made.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) shown_[items[i].first] = shownText(made[i]);
    ids_[groceries_] = groceriesId;

    party_ = uniqueName("Party");
    ids_[party_] = api_.createList(party_);
    api_.addItems(ids_[party_], {{{"note", "Balloons"}}, {{"note", "Candles"}, {"checked", true}}});
  }

  // The seeded item `key` as the session shows it.
  const std::string& shown(const std::string& key) { return shown_.at(key); }

  // Reads `list` from the server and checks it is `before` changed as `e`
  // says and that the session shows it so; gives what it read.
  std::vector<json> expectChanged(const std::string& list, const std::vector<json>& before,
                                  const Expected& e) {
    const auto now = api_.items(ids_.at(list));
    auto after = byId(now);
    std::set<std::string> added;
    for (const auto& [id, item] : after) {
      bool isNew = true;
      for (const auto& b : before) isNew = isNew && b["id"] != id;
      if (!isNew) continue;
      added.insert(item.value("note", ""));
      EXPECT_EQ(shownText(item), item.value("note", "")) << item.dump();
      for (const char* key : {"foodId", "unitId", "labelId"})
        EXPECT_TRUE(item[key].is_null()) << item.dump();
      EXPECT_FALSE(item.value("checked", true)) << item.dump();
    }
    EXPECT_EQ(added, e.added) << list;
    for (const auto& b : before) {
      const std::string text = shownText(b);
      auto a = after.find(b["id"].get<std::string>());
      if (e.gone.contains(text)) {
        EXPECT_TRUE(a == after.end()) << text << " is still on the server";
        continue;
      }
      if (a == after.end()) {
        ADD_FAILURE() << text << " is gone from the server";
        continue;
      }
      if (auto edit = e.edited.find(text); edit != e.edited.end()) {
        EXPECT_EQ(a->second["note"], edit->second) << text;
        const std::vector<std::string> moved{"note", "display", "updatedAt", "updateAt"};
        EXPECT_EQ(without(a->second, moved), without(b, moved)) << text;
      } else if (auto c = e.checked.find(text); c != e.checked.end()) {
        EXPECT_EQ(a->second["checked"], c->second) << text;
        // v1 names the stamp "updateAt".
        const std::vector<std::string> moved{"checked", "updatedAt", "updateAt"};
        EXPECT_EQ(without(a->second, moved), without(b, moved)) << text;
      } else {
        EXPECT_EQ(a->second, b) << text << " changed, untouched";
      }
    }
    if (session_->shownList().name == list) expectShown(now);
    return now;
  }

  // The session shows exactly `items`, ticked as the server has them.
  void expectShown(const std::vector<json>& items) {
    std::multiset<std::pair<std::string, bool>> server, shown;
    for (const auto& item : items) server.emplace(shownText(item), item.value("checked", false));
    for (const auto& item : session_->shownList().items) shown.emplace(item.text, item.checked);
    EXPECT_EQ(shown, server);
  }

  Api api_;
  std::string groceries_, party_;             // the seeded lists' names
  std::map<std::string, std::string> ids_;    // list name -> its id on the server
  std::map<std::string, std::string> shown_;  // seeded item -> its text in the session
  testing::TempDir tmp_{"real-mealie-session-"};
  SessionDeps deps_;
  testing::FakeSettings settings_;
  testing::RecordingObserver observer_;
  testing::TestExecutor executor_;  // outlives the session
  std::shared_ptr<Db> db_;
  std::unique_ptr<ListSession> session_;
};

TEST_F(RealMealieSession, EachActionLandsExactly) {
  seed();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  ASSERT_THAT(session_->names(), ::testing::IsSupersetOf({groceries_, party_}));
  session_->chooseList(groceries_);
  auto items = api_.items(ids_[groceries_]);
  const auto party = api_.items(ids_[party_]);
  expectShown(items);

  ListSession& s = *session_;
  const struct {
    const char* step;
    std::function<void()> act;
    Expected expected;
  } steps[] = {
      {"tick a note and a food with a unit",
       [&] {
         s.tick(row(shown("bread")), true);
         s.tick(row(shown("flour")), true);
       },
       {.checked = {{shown("bread"), true}, {shown("flour"), true}}}},
      {"tick the fraction, the labelled item and the one with extras",
       [&] {
         for (const char* key : {"sugar", "milk", "eggs"}) s.tick(row(shown(key)), true);
       },
       {.checked = {{shown("sugar"), true}, {shown("milk"), true}, {shown("eggs"), true}}}},
      {"untick",
       [&] {
         for (const char* key : {"flour", "sugar", "milk", "eggs", "coffee"})
           s.tick(row(shown(key)), false);
       },
       {.checked = {{shown("flour"), false},
                    {shown("sugar"), false},
                    {shown("milk"), false},
                    {shown("eggs"), false},
                    {shown("coffee"), false}}}},
      {"add", [&] { s.addItem("Apples"); }, {.added = {"Apples"}}},
      {"edit a note",
       [&] {
         s.startEditing(row(shown("rice")));
         s.finishEditing(row(shown("rice")), "Basmati rice");
       },
       {.edited = {{shown("rice"), "Basmati rice"}}}},
      {"delete", [&] { s.deleteItem(row(shown("coffee"))); }, {.gone = {shown("coffee")}}},
      {"Delete completed",
       [&] {
         s.tick(row(shown("milk")), true);
         s.deleteCompleted();
         s.answerPurge(true);
       },
       {.gone = {shown("bread"), shown("milk")}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.act();
    ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
    items = expectChanged(groceries_, items, step.expected);
  }
  EXPECT_EQ(byId(api_.items(ids_[party_])), byId(party));

  // A new list with items: on a server that reports "develop" the client
  // learns the list path before it makes the list, so nothing is written to
  // a path the server doesn't serve.
  const std::string weekend = uniqueName("Weekend");
  s.addList(weekend);
  s.chooseList(weekend);
  s.addItem("Tea");
  s.addItem("Sugar cubes");
  RequestLog log;
  ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
  for (const auto& request : log.since()) {
    if (!request.starts_with("GET ")) {
      EXPECT_THAT(request, HasSubstr(server().shoppingBase()));
    }
  }
  ids_[weekend] = api_.listNamed(weekend);
  ASSERT_FALSE(ids_[weekend].empty()) << weekend << " is not on the server";
  expectChanged(weekend, {}, {.added = {"Tea", "Sugar cubes"}});
  EXPECT_EQ(byId(api_.items(ids_[groceries_])), byId(items));
  EXPECT_EQ(byId(api_.items(ids_[party_])), byId(party));
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
}

// What the user types reads exactly so on Mealie's page and back here,
// amounts and fractions included: typed items go out without a quantity, as
// Mealie's own page makes them, and a quick edit keeps it so.
TEST_F(RealMealieSession, TypedItemsReadAsTyped) {
  const std::string typed = uniqueName("Typed");
  ids_[typed] = api_.createList(typed);
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(typed);
  const std::vector<std::string> texts = {"Bread", "3 lemons", "1 cup sugar", "½ Cabbage"};
  for (const auto& text : texts) session_->addItem(text);
  ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
  auto items = api_.items(ids_[typed]);
  std::multiset<std::string> displays, shown;
  for (const auto& item : items) {
    displays.insert(item.value("display", ""));
    EXPECT_EQ(item.value("quantity", -1.0), 0) << item.dump();
  }
  for (const auto& item : session_->shownList().items) shown.insert(item.text);
  const std::multiset<std::string> expected(texts.begin(), texts.end());
  EXPECT_EQ(displays, expected);
  EXPECT_EQ(shown, expected);

  session_->startEditing(row("3 lemons"));
  session_->finishEditing(row("3 lemons"), "4 lemons");
  ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
  EXPECT_FALSE(api_.itemShown(ids_[typed], "4 lemons").is_null());
  EXPECT_GE(row("4 lemons"), 0);
}

// Edits made offline are kept on disk, sent nowhere, and land once the
// session is online again: after "Work offline" is unticked, and after a
// restart and Connect.
TEST_F(RealMealieSession, OfflineEditsLandOnceOnline) {
  seed();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  auto items = api_.items(ids_[groceries_]);
  const auto party = api_.items(ids_[party_]);

  session_->flipOnline();
  ASSERT_FALSE(session_->store()->isOnline());
  RequestLog offline;
  session_->tick(row(shown("bread")), true);
  session_->addItem("Apples");
  executor_.pump();
  EXPECT_EQ(offline.since(), std::vector<std::string>{}) << "sent while offline";
  EXPECT_EQ(byId(api_.items(ids_[groceries_])), byId(items));
  const auto synced = observer_.status.lastSynced;
  session_->flipOnline();
  ASSERT_TRUE(executor_.pumpUntil(
      [&] { return observer_.status.lastSynced != synced && observer_.status.changesWaiting == 0; },
      kServerTimeout));
  items =
      expectChanged(groceries_, items, {.added = {"Apples"}, .checked = {{shown("bread"), true}}});

  session_->flipOnline();
  ASSERT_FALSE(session_->store()->isOnline());
  RequestLog whileOffline;
  session_->tick(row(shown("flour")), true);
  session_->deleteItem(row(shown("coffee")));
  session_->startEditing(row(shown("rice")));
  session_->finishEditing(row(shown("rice")), "Basmati rice");
  session_->chooseList(party_);
  session_->tick(row("Balloons"), true);
  session_->chooseList(groceries_);
  openSession();  // the window closed and opened again, still offline
  executor_.pump();
  EXPECT_EQ(whileOffline.since(), std::vector<std::string>{}) << "sent while offline";
  EXPECT_EQ(byId(api_.items(ids_[groceries_])), byId(items));
  EXPECT_GT(observer_.status.changesWaiting, 0);

  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  expectChanged(groceries_, items,
                {.gone = {shown("coffee")},
                 .checked = {{shown("flour"), true}},
                 .edited = {{shown("rice"), "Basmati rice"}}});
  expectChanged(party_, party, {.checked = {{"Balloons", true}}});
  EXPECT_EQ(observer_.status.changesWaiting, 0);
}

// Another user changes the list in Mealie between two synchronisations while
// this one edits it: both sets of changes end on the server and in the
// session.
TEST_F(RealMealieSession, AnotherUsersChangesMergeWithTheUsersOwn) {
  seed();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  const auto before = api_.items(ids_[groceries_]);
  const auto party = api_.items(ids_[party_]);

  // Someone else in the household, signed in to Mealie's web page on their
  // own: ticks the bread, wants a third milk, adds butter, drops the coffee.
  Api other;
  json bread = api_.itemShown(ids_[groceries_], shown("bread"));
  bread["checked"] = true;
  other.updateItem(bread);
  json milk = api_.itemShown(ids_[groceries_], shown("milk"));
  milk["quantity"] = 3;
  other.updateItem(milk);
  other.addItems(ids_[groceries_], {{{"note", "Butter"}}});
  other.deleteItem(api_.itemShown(ids_[groceries_], shown("coffee"))["id"].get<std::string>());
  const auto theirs = api_.items(ids_[groceries_]);

  // This user, before the next synchronisation.
  session_->tick(row(shown("flour")), true);
  session_->tick(row(shown("eggs")), true);
  session_->addItem("Apples");
  ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);

  // Their changes stay as they made them (Coffee not brought back, Milk's
  // amount not put back), and the user's own land on top.
  const auto after = expectChanged(
      groceries_, theirs,
      {.added = {"Apples"}, .checked = {{shown("flour"), true}, {shown("eggs"), true}}});
  EXPECT_EQ(after.size(), before.size() + 1);  // Butter and Apples in, Coffee out
  EXPECT_EQ(byId(api_.items(ids_[party_])), byId(party));
}

// Mealie lets two lists share a name: both are rows of their own, and a
// change made in one lands on that one only, also after a restart.
TEST_F(RealMealieSession, ListsOfOneNameAreEachShownAndChangedApart) {
  const std::string name = uniqueName("Twins");
  const std::string older = api_.createList(name);
  api_.addItems(older, {{{"note", "Bread"}}});
  const std::string newer = api_.createList(name);
  api_.addItems(newer, {{{"note", "Bread"}}, {{"note", "Eggs"}}});
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  auto twins = [&] {
    std::vector<ListRow> out;
    for (const ListRow& row : session_->rows())
      if (row.name == name) out.push_back(row);
    return out;
  };
  ASSERT_EQ(twins().size(), 2u);
  EXPECT_TRUE(twins()[0].sharedName);
  EXPECT_EQ(twins()[0].itemCount, 1u);  // the older first
  EXPECT_EQ(twins()[1].itemCount, 2u);
  const auto olderBefore = api_.items(older);

  const std::string newerKey = twins()[1].key;
  session_->chooseList(newerKey);
  session_->tick(row("Bread"), true);
  ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
  EXPECT_TRUE(api_.itemShown(newer, "Bread")["checked"].get<bool>());
  EXPECT_FALSE(api_.itemShown(newer, "Eggs")["checked"].get<bool>());
  EXPECT_EQ(byId(api_.items(older)), byId(olderBefore));

  openSession();
  ASSERT_TRUE(executor_.pumpUntil([&] { return twins().size() == 2; }, kServerTimeout));
  EXPECT_EQ(listKey(session_->shownList()), newerKey);
}

// The same item changed on both sides: the other user buys a third milk
// while this one ticks it. Both changes end on the one item.
TEST_F(RealMealieSession, TheSameItemChangedOnBothSides) {
  seed();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  json milk = api_.itemShown(ids_[groceries_], shown("milk"));
  milk["quantity"] = 3;
  Api().updateItem(milk);
  const auto theirs = api_.items(ids_[groceries_]);
  const std::string milkNow = shownText(byId(theirs).at(milk["id"].get<std::string>()));

  session_->tick(row(shown("milk")), true);
  ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
  const auto after = api_.items(ids_[groceries_]);
  expectShown(after);
  expectChanged(groceries_, theirs, {.checked = {{milkNow, true}}});
}

// A wrong password on Connect is the user's error, and the change waiting
// offline is neither sent nor dropped: the next Connect sends it.
TEST_F(RealMealieSession, WrongPasswordOnConnect) {
  seed();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  const auto items = api_.items(ids_[groceries_]);
  session_->flipOnline();
  session_->tick(row(shown("bread")), true);

  RequestLog log;
  EXPECT_FALSE(connect(server().user, "not the password"));
  const auto requests = log.since();
  // One token request, in the form that worked for the first Connect: a
  // refused password counts towards locking the account.
  EXPECT_THAT(requests, ElementsAre(HasSubstr("POST /api/auth/token")));
  ASSERT_EQ(observer_.userErrors.size(), 1u);
  EXPECT_EQ(observer_.userErrors[0].cause, ErrorCause::kBadCredentials);
  EXPECT_THAT(observer_.userErrors[0].details, Not(HasSubstr("not the password")));
  EXPECT_EQ(byId(api_.items(ids_[groceries_])), byId(items));
  EXPECT_EQ(observer_.status.changesWaiting, 1);

  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  expectChanged(groceries_, items, {.checked = {{shown("bread"), true}}});
}

// Signed in with a long-lived token that is revoked mid-session: the next
// synchronisation fails and says why, the change waits, and it lands once
// the user connects with the password.
TEST_F(RealMealieSession, RevokedTokenKeepsTheQueuedChange) {
  seed();
  auto token = api_.createLongToken(uniqueName("session"));
  ASSERT_TRUE(connect("", token.token)) << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  auto items = api_.items(ids_[groceries_]);
  session_->tick(row(shown("bread")), true);
  ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
  items = expectChanged(groceries_, items, {.checked = {{shown("bread"), true}}});

  api_.deleteLongToken(token.id);
  session_->addItem("Apples");
  EXPECT_FALSE(syncNow());
  ASSERT_EQ(observer_.userErrors.size(), 1u);
  EXPECT_EQ(observer_.userErrors[0].cause, ErrorCause::kBadCredentials)
      << observer_.userErrors[0].details;
  EXPECT_THAT(observer_.userErrors[0].details, HasSubstr("401"));
  EXPECT_THAT(observer_.userErrors[0].details, Not(HasSubstr(token.token)));
  EXPECT_EQ(byId(api_.items(ids_[groceries_])), byId(items));
  EXPECT_EQ(observer_.status.changesWaiting, 1);
  EXPECT_TRUE(observer_.status.lastError);

  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  expectChanged(groceries_, items, {.added = {"Apples"}});
  EXPECT_FALSE(observer_.status.lastError);
}

// Editing the text of an item Mealie keeps as a food with a unit, or with a
// label, changes its text and keeps what Mealie knows of it.
TEST_F(RealMealieSession, EditingAStructuredItemKeepsItsFoodUnitAndLabel) {
  seed();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  const auto before = byId(api_.items(ids_[groceries_]));
  const json flour = api_.itemShown(ids_[groceries_], shown("flour"));
  const json milk = api_.itemShown(ids_[groceries_], shown("milk"));

  session_->finishEditing(row(shown("flour")), "2 cups rye flour");
  session_->finishEditing(row(shown("milk")), "2 Oat milk");
  ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
  const auto items = api_.items(ids_[groceries_]);
  expectShown(items);
  EXPECT_EQ(items.size(), before.size());

  // The food item keeps its fields (its text is not what it is made of);
  // the labelled note takes the text as its note.
  const auto after = byId(items);
  for (const json* was : {&flour, &milk}) {
    const std::string id = (*was)["id"].get<std::string>();
    ASSERT_TRUE(after.contains(id)) << was->dump();
    const json& now = after.at(id);
    for (const char* key : {"foodId", "unitId", "labelId", "food", "unit", "label", "extras"})
      EXPECT_EQ(now[key], (*was)[key]) << key;
  }
  EXPECT_EQ(after.at(flour["id"].get<std::string>()), flour);
  const json& oatMilk = after.at(milk["id"].get<std::string>());
  EXPECT_EQ(oatMilk["note"], "Oat milk");
  EXPECT_EQ(oatMilk["quantity"], milk["quantity"]);
}

// The item editor, one field at a time (quantity, unit, food, note, label):
// the server holds exactly that change, shown as the session showed it.
TEST_F(RealMealieSession, TheItemEditorChangesEachFieldAlone) {
  const std::string grams = api_.unit("gram", "grams");
  const std::string rye = api_.food("rye flour");
  const std::string bakery = api_.label("Bakery");
  seed();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  const std::string id = api_.itemShown(ids_[groceries_], shown("flour"))["id"];
  auto rowOf = [&] {
    const auto& items = session_->shownList().items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].details && items[i].details->id == id) return static_cast<int>(i);
    ADD_FAILURE() << "the item is not shown";
    return -1;
  };
  auto serverItem = [&] {
    for (const auto& item : api_.items(ids_[groceries_]))
      if (item["id"] == id) return item;
    ADD_FAILURE() << "the item is gone from the server";
    return json();
  };
  session_->startEditing(rowOf());
  ASSERT_TRUE(executor_.pumpUntil(
      [&] {
        const auto& foods = session_->catalog().foods;
        return std::ranges::find(foods, rye, &CatalogFood::id) != foods.end();
      },
      kServerTimeout))
      << "the catalog was not read";

  const struct {
    const char* field;
    ItemEdit edit;
    json value;
    const char* object;  // the object the server shows for the field
  } cases[] = {
      {"quantity", {.quantity = 1.5}, 1.5, nullptr},
      {"unitId", {.unitId = grams}, grams, "unit"},
      {"foodId", {.foodId = rye}, rye, "food"},
      {"note", {.note = "sifted"}, "sifted", nullptr},
      {"labelId", {.labelId = bakery}, bakery, "label"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.field);
    const json before = serverItem();
    c.edit.itemId = id;
    session_->saveItemDetails(rowOf(), c.edit);
    const std::string shownText = session_->shownList().items[rowOf()].text;
    ASSERT_TRUE(syncNow()) << ::testing::PrintToString(observer_.errors);
    const json after = serverItem();
    EXPECT_EQ(after[c.field], c.value);
    EXPECT_EQ(after["display"], shownText);
    std::vector<std::string> moved{c.field, "display", "updatedAt", "updateAt"};
    if (c.object) moved.push_back(c.object);
    EXPECT_EQ(without(after, moved), without(before, moved));
    if (c.object) {
      EXPECT_EQ(after[c.object]["id"], c.value);
    }
  }
  EXPECT_EQ(session_->shownList().items[rowOf()].title, "Bakery");
}

// A crash after the queued changes went out and before the queue learned
// that they had: the same database synchronises a second time, and every
// change (a tick, a quick edit, a new item, a new list with an item) is on
// the server once.
TEST_F(RealMealieSession, AQueuedChangeReplayedAfterACrashLandsOnce) {
  seed();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  session_->chooseList(groceries_);
  const auto items = api_.items(ids_[groceries_]);

  session_->flipOnline();
  ASSERT_FALSE(session_->store()->isOnline());
  session_->tick(row(shown("bread")), true);
  session_->startEditing(row(shown("rice")));
  session_->finishEditing(row(shown("rice")), "Basmati rice");
  session_->addItem("Apples");
  const std::string weekend = uniqueName("Weekend");
  session_->addList(weekend);
  session_->chooseList(weekend);
  session_->addItem("Tea");
  executor_.pump();

  // The database as the crash finds it: the changes still queued.
  session_.reset();
  db_.reset();
  testing::TempDir saved{"real-mealie-crash-"};
  std::filesystem::copy(tmp_.path(), saved.path(), std::filesystem::copy_options::recursive);
  openSession();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  const auto landed = expectChanged(groceries_, items,
                                    {.added = {"Apples"},
                                     .checked = {{shown("bread"), true}},
                                     .edited = {{shown("rice"), "Basmati rice"}}});
  ids_[weekend] = api_.listNamed(weekend);
  ASSERT_FALSE(ids_[weekend].empty()) << weekend << " is not on the server";
  const auto weekendItems = expectChanged(weekend, {}, {.added = {"Tea"}});

  session_.reset();
  db_.reset();
  std::filesystem::remove_all(tmp_.path());
  std::filesystem::copy(saved.path(), tmp_.path(), std::filesystem::copy_options::recursive);
  openSession();
  ASSERT_TRUE(connect(server().user, server().password))
      << ::testing::PrintToString(observer_.errors);
  EXPECT_EQ(byId(api_.items(ids_[groceries_])), byId(landed));
  EXPECT_EQ(byId(api_.items(ids_[weekend])), byId(weekendItems));
  const auto summaries = api_.call("GET", server().shoppingBase() + "/lists?page=1&perPage=-1");
  ASSERT_EQ(summaries.status, 200) << summaries.body;
  const json page = json::parse(summaries.body);
  int weekends = 0;
  for (const auto& list : page["items"]) {
    weekends += list.value("name", "") == weekend ? 1 : 0;
  }
  EXPECT_EQ(weekends, 1);
}

// The first run as the window signs in (the server asked which Mealie it is
// before any password goes out): an address pasted from the browser, with
// its trailing slash, signs in; a web server that isn't Mealie is named so
// and gets no password.
TEST_F(RealMealieSession, FirstRunNamesTheAddressForWhatItIs) {
  deps_.signIn = [](const std::string& url, const std::string& user,
                    const std::string& password) -> Result<std::shared_ptr<Client>> {
    return signIn({.serverUrl = url,
                   .username = user,
                   .password = password,
                   .deadline = std::chrono::steady_clock::now() + kSignInBudget,
                   .askVersion = true});
  };
  openSession();

  httplib::Server site;
  std::atomic<int> tokenRequests{0};
  site.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>Welcome</title>", "text/html");
  });
  site.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++tokenRequests;
    res.set_content("<!doctype html><title>Welcome</title>", "text/html");
  });
  const int port = site.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { site.listen_after_bind(); });
  // Bound and listening already: a connection waits for the accept loop.

  struct Case {
    std::string url;
    std::optional<ErrorCause> fails;  // none: signed in
  } cases[] = {
      {server().url + "/", std::nullopt},
      {server().url + "/g/home/shopping-lists", std::nullopt},
      {"http://127.0.0.1:" + std::to_string(port) + "/", ErrorCause::kNotMealie},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t errors = observer_.userErrors.size();
    session_->connect(c.url, server().user, server().password);
    ASSERT_TRUE(executor_.pumpUntil([&] { return !session_->connecting(); }, kServerTimeout));
    if (!c.fails) {
      EXPECT_EQ(observer_.userErrors.size(), errors) << ::testing::PrintToString(observer_.errors);
      EXPECT_FALSE(session_->serverVersion().empty());
      continue;
    }
    ASSERT_EQ(observer_.userErrors.size(), errors + 1);
    EXPECT_EQ(observer_.userErrors.back().cause, *c.fails);
    session_->userErrorClosed();
  }
  EXPECT_EQ(tokenRequests, 0);
  site.stop();
  serving.join();
}
}  // namespace
}  // namespace cartly::realmealie
