// The session's thread rule: the store calls its listener on the loop's
// thread, and the session takes the call over to its own thread, also while
// the user keeps acting; once the session is gone, nothing reaches it.
#include "session_support.h"

namespace cartly::testing {
namespace {

using Op = FakeClient::Op;

class SessionThreadsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The store synchronises with the fake server as soon as it goes online;
    // the address stored stands for that server, so the status tells its
    // synchronisations and not "no server".
    deps_.offlineClient = [this] { return server_; };
    settings_.urlValue = "https://mealie.test";
    server_->put(makeList("Groceries", {"milk"}, 4));
    s_ = &start();
    observer_.namesCalls = 0;  // counts the names that synchronisations bring
  }

  ListSession* s_ = nullptr;
};

TEST_F(SessionThreadsTest, ListenerFromTheLoopThreadRunsOnTheSessionThread) {
  settings_.selectedValue = "Groceries";
  s_->syncNow();  // the loop synchronises on its own thread
  ASSERT_TRUE(executor_.pumpUntil([&] { return observer_.namesCalls > 0; }));
  EXPECT_EQ(observer_.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(s_->names(), std::vector<std::string>{"Groceries"});
  EXPECT_EQ(texts(s_->shownList()), std::vector<std::string>{"milk"});
  EXPECT_EQ(observer_.shown, s_->shownList());
}

TEST_F(SessionThreadsTest, StressListenerAndActionsInterleave) {
  // The loop keeps synchronising while the user adds and ticks items: what
  // the observer shows is always the session's list, and every call comes on
  // the session's thread.
  s_->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return observer_.namesCalls > 0; }));
  s_->chooseList("Groceries");
  for (int i = 0; i < 200; ++i) {
    s_->addItem("item " + std::to_string(i));
    s_->tick(static_cast<int>(s_->shownList().items.size()) - 1, i % 2 == 0);
    if (i % 7 == 0) s_->startEditing(0);
    if (i % 7 == 3) s_->submitItem("edited " + std::to_string(i));
    if (i % 20 == 0) s_->syncNow();
    executor_.pump();
    ASSERT_EQ(observer_.shown, s_->shownList());
    ASSERT_EQ(observer_.names, s_->names());
  }
  const int before = observer_.namesCalls;
  s_->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return observer_.namesCalls > before; }));
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
  EXPECT_EQ(observer_.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  // Every edit reached the server: its copy is the one shown.
  auto onServer = server_->named("Groceries");
  ASSERT_EQ(onServer.size(), 1u);
  EXPECT_EQ(s_->shownList().items.size(), onServer[0].items.size());
}

TEST_F(SessionThreadsTest, StressListsVanishWhileTheLoopSendsChanges) {
  // The loop synchronises on its own thread while the server deletes the
  // list being edited, again and again: each report of a vanished list and
  // each status comes on the session's thread, and re-creating the list
  // brings the user's items back to the server.
  s_->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return observer_.namesCalls > 0; }));
  s_->chooseList("Groceries");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const size_t reports = observer_.gone.size();
    s_->addItem("item " + std::to_string(round));
    auto lists = server_->named("Groceries");
    ASSERT_EQ(lists.size(), 1u);
    // Gone before the loop sends the item, or after: either way nothing of
    // the user's is lost without a word.
    if (round % 2 == 0) server_->erase(lists[0].id);
    s_->syncNow();
    ASSERT_TRUE(executor_.pumpUntil([&] {
      return s_->syncStatus().state == SyncState::kOnline && executor_.queued() == 0 &&
             s_->syncStatus().changesWaiting == 0;
    }));
    if (observer_.gone.size() > reports) s_->recreateGoneList("Groceries", true);
    if (server_->named("Groceries").empty()) {
      s_->syncNow();
      ASSERT_TRUE(executor_.pumpUntil([&] { return server_->named("Groceries").size() == 1; }));
    }
    // The list is back for the next round.
    ASSERT_TRUE(executor_.pumpUntil([&] { return s_->canAddItem(); }));
  }
  EXPECT_FALSE(observer_.gone.empty());
  EXPECT_EQ(observer_.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(observer_.userErrors, std::vector<UserError>{});
}

TEST_F(SessionThreadsTest, ListenerCallPostedBeforeTheSessionWentRunsNothing) {
  s_->syncNow();
  ASSERT_TRUE(executor_.waitQueued());  // the listener's call, handed over
  session_.reset();
  observer_.events.clear();
  executor_.pump();
  EXPECT_EQ(observer_.events, std::vector<std::string>{});
}

TEST_F(SessionThreadsTest, ListenerAfterTheSessionIsGoneReachesNothing) {
  server_->blockNext(Op::kLists);
  s_->syncNow();
  ASSERT_TRUE(server_->waitBlocked(Op::kLists));
  // The store outlives the session here, as it does while a Connect step
  // still holds it.
  std::shared_ptr<Store> store = s_->store();
  session_.reset();
  executor_.pump();
  observer_.events.clear();

  server_->release(Op::kLists);
  // Waits for the loop's synchronisation to end, then runs one more: both
  // call the listener, and neither call goes anywhere.
  EXPECT_TRUE(store->syncNow());
  EXPECT_EQ(executor_.queued(), 0u);
  EXPECT_EQ(observer_.events, std::vector<std::string>{});
}

}  // namespace
}  // namespace cartly::testing
