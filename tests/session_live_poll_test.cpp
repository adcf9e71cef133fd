// The session's live poll against the fake server's v2 mode, on timers the
// test fires by hand and a clock it moves: another user's changes show after
// one poll without disturbing an edit, unsent changes go out at once, and the
// poll pauses, backs off and stops when it should.
#include <gmock/gmock.h>

#include "session_support.h"
#include "testing/fake_mealie.h"
#include "testing/signed_in.h"

namespace cartly::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class SessionLivePollTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    deps_.startTimer = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      timers.emplace_back(delay, std::move(fn));
    };
    deps_.now = [this] { return clock; };
  }

  // Signs in to the fake v2 server, which holds Groceries (Milk, Bread).
  void connectToServer() {
    server.addUser("alice", "pass word");
    groceries = server.addModernList("Groceries");
    milk = server.addModernItem(groceries, {{"note", "Milk"}});
    bread = server.addModernItem(groceries, {{"note", "Bread"}});
    deps_.signIn = realSignIn();
    s = &start();
    s->connect(server.url(), "alice", "pass word");
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s->connecting() && !timers.empty(); }));
    s->chooseList(s->rows().front().key);
  }

  // Fires the one timer started, and waits for the poll it starts to end.
  // Gives the timer's delay.
  std::chrono::milliseconds firePoll() {
    EXPECT_EQ(timers.size(), 1u);
    if (timers.empty()) return {};
    auto [delay, fn] = std::move(timers.front());
    timers.clear();
    fn();
    EXPECT_TRUE(executor_.pumpUntil([&] { return !s->pollPending() || !timers.empty(); }));
    return delay;
  }

  std::vector<std::string> shownTexts() {
    std::vector<std::string> out;
    for (const Item& item : s->shownList().items)
      out.push_back(item.text + (item.checked ? " ✓" : ""));
    return out;
  }

  FakeMealie server{0, MealieApi::kV2};
  std::string groceries, milk, bread;
  ListSession* s = nullptr;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::chrono::steady_clock::time_point clock{};
};

TEST_F(SessionLivePollTest, AnotherUsersChangesShowAfterOnePollAndMarkTheirRows) {
  connectToServer();
  ASSERT_THAT(shownTexts(), ElementsAre("Milk", "Bread"));
  const auto syncedBefore = s->syncStatus().lastSynced;

  server.patchModernItem(bread, {{"checked", true}});
  server.addModernItem(groceries, {{"note", "Apples"}});
  server.clearRequests();
  EXPECT_EQ(firePoll(), std::chrono::seconds(5));

  EXPECT_THAT(shownTexts(), ElementsAre("Milk", "Apples", "Bread ✓"));
  EXPECT_THAT(observer_.updatedRows, ElementsAre(1, 2));
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(s->rows().front().itemCount, 3u);
  // The row's open count and first items follow too.
  EXPECT_EQ(s->rows().front().openCount, 2u);
  EXPECT_THAT(s->rows().front().firstItems, ElementsAre("Milk", "Apples"));
  EXPECT_GT(s->syncStatus().lastSynced, syncedBefore);  // a poll counts as "synced"
  EXPECT_EQ(timers.size(), 1u);

  // Nothing moved: one request, nothing shown anew.
  server.clearRequests();
  const int shownCalls = observer_.shownCalls;
  firePoll();
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(observer_.shownCalls, shownCalls);
}

TEST_F(SessionLivePollTest, AnEditInProgressFollowsItsItem) {
  connectToServer();
  s->startEditing(1);                                                       // Bread
  server.addModernItem(groceries, {{"note", "Apples"}, {"position", -1}});  // placed before it
  server.patchModernItem(milk, {{"checked", true}});
  firePoll();
  ASSERT_THAT(shownTexts(), ElementsAre("Apples", "Bread", "Milk ✓"));
  EXPECT_EQ(s->editingRow(), 1);
  EXPECT_EQ(observer_.updatedEditRow, 1);

  s->submitItem("Rye bread");
  EXPECT_THAT(shownTexts(), ElementsAre("Apples", "Rye bread", "Milk ✓"));
}

// A synchronisation shows what it brought as a poll does: only the lists
// it changed, the shown one in place with the edit following its item, and
// a list deleted on the server gone from the rows.
TEST_F(SessionLivePollTest, ASynchronisationShowsWhatItChangedInPlace) {
  connectToServer();
  const std::string party = server.addModernList("Party");
  s->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return s->rows().size() == 2; }));
  ASSERT_TRUE(executor_.pumpUntil([&] { return s->syncStatus().state == SyncState::kOnline; }));

  s->startEditing(1);  // Bread
  server.addModernItem(groceries, {{"note", "Apples"}, {"position", -1}});
  server.removeModernList(party);
  observer_.events.clear();
  s->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return s->rows().size() == 1; }));
  EXPECT_THAT(shownTexts(), ElementsAre("Apples", "Milk", "Bread"));
  EXPECT_THAT(observer_.updatedRows, ElementsAre(0));
  EXPECT_EQ(s->editingRow(), 2);  // Bread, moved down a row
  EXPECT_EQ(observer_.entry, "Bread");
  EXPECT_EQ(s->rows().front().itemCount, 3u);
  EXPECT_EQ(std::ranges::count(observer_.events, "add mode"), 0);

  // Nothing changed: the shown list is not shown anew.
  ASSERT_TRUE(executor_.pumpUntil([&] { return s->syncStatus().state == SyncState::kOnline; }));
  const int shownCalls = observer_.shownCalls;
  s->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return s->syncStatus().state == SyncState::kOnline; }));
  EXPECT_EQ(observer_.shownCalls, shownCalls);
  EXPECT_EQ(s->editingRow(), 2);
}

TEST_F(SessionLivePollTest, AnEditEndsWhenItsItemIsDeletedThere) {
  connectToServer();
  s->startEditing(1);  // Bread
  server.removeModernItem(bread);
  firePoll();
  EXPECT_THAT(shownTexts(), ElementsAre("Milk"));
  EXPECT_EQ(s->editingRow(), std::nullopt);
  EXPECT_EQ(observer_.events.back(), "updated");
  EXPECT_NE(std::ranges::find(observer_.events, "add mode"), observer_.events.end());
}

// Undo takes back the user's own action on the list as the poll left it:
// another person's tick and addition stay.
TEST_F(SessionLivePollTest, UndoTakesBackOnlyTheUsersOwnAction) {
  connectToServer();
  s->tick(0, true);  // Milk
  firePoll();        // unsent: the synchronisation it asks for sends it
  ASSERT_TRUE(executor_.pumpUntil(
      [&] { return server.modernList(groceries).value()["listItems"][0]["checked"] == true; }));
  ASSERT_TRUE(executor_.pumpUntil([&] { return !timers.empty(); }));
  timers.resize(1);

  server.patchModernItem(bread, {{"checked", true}});
  server.addModernItem(groceries, {{"note", "Apples"}});
  firePoll();
  ASSERT_THAT(shownTexts(), UnorderedElementsAre("Apples", "Bread ✓", "Milk ✓"));
  ASSERT_TRUE(s->canUndo());
  s->undo();
  EXPECT_THAT(shownTexts(), UnorderedElementsAre("Milk", "Apples", "Bread ✓"));
}

TEST_F(SessionLivePollTest, UnsentChangesGoOutAtOnce) {
  connectToServer();
  s->tick(1, true);  // Bread
  firePoll();
  ASSERT_TRUE(executor_.pumpUntil(
      [&] { return server.modernList(groceries).value()["listItems"][1]["checked"] == true; }));
}

TEST_F(SessionLivePollTest, PausesWhileHiddenAndPollsAtOnceWhenShown) {
  connectToServer();
  s->windowVisible(false);
  clock += std::chrono::seconds(30);
  server.clearRequests();
  firePoll();  // hidden for less than a minute: still polls
  EXPECT_EQ(server.requestCount(), 1u);

  clock += std::chrono::seconds(31);
  server.clearRequests();
  firePoll();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_THAT(timers, IsEmpty());
  EXPECT_FALSE(s->pollPending());

  server.patchModernItem(milk, {{"checked", true}});
  s->windowVisible(true);
  EXPECT_EQ(firePoll(), std::chrono::milliseconds(0));
  EXPECT_THAT(shownTexts(), ElementsAre("Bread", "Milk ✓"));
}

TEST_F(SessionLivePollTest, BacksOffWhileTheServerFailsUpToTheFlushInterval) {
  connectToServer();
  EXPECT_EQ(firePoll(), std::chrono::seconds(5));
  server.inject("GET", "/api/households/shopping/lists", FakeMealie::Fault::answer(500));
  std::vector<long long> delays;
  for (int i = 0; i < 5; ++i) delays.push_back(firePoll().count());
  EXPECT_THAT(delays, ElementsAre(5000, 5000, 10000, 20000, 30000));
  // The status bar says the server is out of reach, and since when.
  EXPECT_EQ(s->syncStatus().state, SyncState::kOffline);
  EXPECT_TRUE(s->syncStatus().offlineSince);
  server.clearFaults();
  EXPECT_EQ(firePoll(), std::chrono::seconds(30));
  EXPECT_EQ(s->syncStatus().state, SyncState::kOnline);
  EXPECT_EQ(firePoll(), std::chrono::seconds(5));
}

// A poll whose sign-in again is refused (the password changed on the
// server) asks for the password at once, and sends it no more.
TEST_F(SessionLivePollTest, ARefusedPasswordStopsItAndIsAskedFor) {
  connectToServer();
  firePoll();
  server.addUser("alice", "changed elsewhere");
  server.inject("GET", "/api/households/shopping/lists", FakeMealie::Fault::answer(401), 1);
  firePoll();
  EXPECT_EQ(observer_.passwordAsks, std::vector{PasswordReason::kRefused});
  server.clearRequests();
  for (auto& [delay, fn] : timers) fn();
  timers.clear();
  (void)executor_.pumpUntil([&] { return !s->pollPending(); });
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SessionLivePollTest, TheSettingAndGoingOfflineStopIt) {
  connectToServer();
  s->setLivePoll(false);
  EXPECT_FALSE(s->pollPending());
  server.clearRequests();
  for (auto& [delay, fn] : timers) fn();  // a timer started before does nothing
  timers.clear();
  EXPECT_EQ(server.requestCount(), 0u);

  s->setLivePoll(true);
  EXPECT_EQ(firePoll(), std::chrono::milliseconds(0));
  EXPECT_EQ(server.requestCount(), 1u);

  s->flipOnline();  // offline
  server.clearRequests();
  firePoll();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_THAT(timers, IsEmpty());
}

// A server that can't tell what moved (here the scripted 0.5-style client)
// is asked once, without a request, and never again.
TEST_F(SessionLivePollTest, IsOffForServersThatCantTellWhatMoved) {
  settings_.urlValue = "http://server";
  settings_.userValue = "alice";
  settings_.passwordValue = "secret";
  settings_.onlineValue = true;
  s = &startSignedIn();
  ASSERT_TRUE(executor_.pumpUntil([&] { return !timers.empty(); }));
  firePoll();
  EXPECT_THAT(timers, IsEmpty());
  EXPECT_FALSE(s->pollPending());
}

}  // namespace
}  // namespace cartly::testing
