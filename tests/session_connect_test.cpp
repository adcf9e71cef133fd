// Connect's steps: signing in off the session's thread, putting the client
// in place, going online, the blocking synchronisation off the thread and the
// move to the Lists tab; a refused sign-in; the session staying usable while
// the network is slow, and gone before the network answers.
#include "session_support.h"

namespace cartly::testing {
namespace {

constexpr char kUrl[] = "https://mealie.test";

class SessionConnectTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    server_->put(makeList("Groceries", {"milk"}, 4));
    s_ = &start();
    observer_.events.clear();
  }
  void TearDown() override {
    gate_.open();  // never leave a sign-in waiting
    SessionTest::TearDown();
  }

  void holdSignIns() {
    signInGate_ = [this] { gate_.wait(); };
  }
  bool waitConnected() {
    return executor_.pumpUntil([&] { return !s_->connecting(); });
  }

  ListSession* s_ = nullptr;
  Gate gate_;
};

TEST_F(SessionConnectTest, SignsInSynchronisesAndMovesToTheLists) {
  s_->connect(kUrl, "alice", "c0nnect pass");
  EXPECT_TRUE(s_->connecting());
  ASSERT_TRUE(waitConnected());

  EXPECT_EQ(credentials(), (std::vector<std::string>{kUrl, "alice", "c0nnect pass"}));
  logf("connected with {}", "c0nnect pass");
  EXPECT_EQ(logs().back(), "connected with ****");
  EXPECT_TRUE(s_->store()->isOnline());
  EXPECT_TRUE(s_->onlineMark());
  EXPECT_TRUE(settings_.onlineValue);  // the next start signs in again
  EXPECT_EQ(settings_.writes, (std::vector<std::string>{"Online", "SelectedTab"}));
  EXPECT_EQ(settings_.tabValue, ListSession::kListsTab);
  // The synchronisation's report brings the lists; when the store was busy
  // with the loop's own round as it came, the next report brings them.
  ASSERT_TRUE(
      executor_.pumpUntil([&] { return s_->names() == std::vector<std::string>{"Groceries"}; }));
  EXPECT_EQ(observer_.names, s_->names());
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});

  // Busy and marked at once; then the Lists tab, the last step.
  const auto& events = observer_.events;
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 2),
            (std::vector<std::string>{"connecting", "mark on"}));
  auto connected = std::ranges::find(events, std::string("connected"));
  ASSERT_NE(connected, events.end());
  EXPECT_EQ(*(connected - 1), "page 1");
  EXPECT_EQ(observer_.threads.size(), 1u);
}

TEST_F(SessionConnectTest, RefusedSignInReportsAndChangesNothing) {
  refuseSignIn_ = true;
  s_->connect(kUrl, "alice", "wrong");
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"connecting", "error failure to authenticate against server",
                                      "connected"}));
  EXPECT_FALSE(s_->store()->isOnline());
  EXPECT_FALSE(s_->onlineMark());
  EXPECT_EQ(settings_.writes, std::vector<std::string>{});

  // The next Connect may start.
  refuseSignIn_ = false;
  s_->connect(kUrl, "alice", "secret");
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(signIns_, 2);
  EXPECT_TRUE(s_->store()->isOnline());
}

TEST_F(SessionConnectTest, SessionKeepsWorkingWhileSigningIn) {
  holdSignIns();
  s_->connect(kUrl, "alice", "secret");
  ASSERT_TRUE(gate_.waitReached());

  // Actions work meanwhile; a second Connect does nothing.
  s_->addList("Camping");
  EXPECT_EQ(s_->names(), std::vector<std::string>{"Camping"});
  s_->connect(kUrl, "alice", "secret");
  executor_.pump();
  EXPECT_TRUE(s_->connecting());
  EXPECT_EQ(std::ranges::count(observer_.events, std::string("connecting")), 1);

  gate_.open();
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(signIns_, 1);
  EXPECT_TRUE(s_->store()->isOnline());
}

TEST_F(SessionConnectTest, SessionGoneBeforeTheServerAnswersHearsNothing) {
  holdSignIns();
  s_->connect(kUrl, "alice", "secret");
  ASSERT_TRUE(gate_.waitReached());
  session_.reset();
  observer_.events.clear();

  gate_.open();
  // The sign-in ends and hands its last step back, which finds no session.
  ASSERT_TRUE(executor_.waitQueued());
  executor_.pump();
  EXPECT_EQ(observer_.events, std::vector<std::string>{});
  EXPECT_EQ(server_->count(FakeClient::Op::kLists), 0);
}

// The password goes to the settings to be remembered once the server took
// it, never when it refused it.
TEST_F(SessionConnectTest, RemembersOnlyAPasswordTheServerTook) {
  refuseSignIn_ = true;
  s_->connect(kUrl, "alice", "wrong pass");
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(settings_.remembered, std::vector<std::string>{});

  refuseSignIn_ = false;
  s_->connect(kUrl, "alice", "right pass");
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(settings_.remembered, std::vector<std::string>{"right pass"});
}

// Cancel, while the sign-in runs or while the first synchronisation does:
// the client, the online state and the settings are as before, the late
// results are dropped, and the notice says so.
TEST_F(SessionConnectTest, CancelLeavesEverythingAsItWas) {
  auto previous = std::make_shared<FakeClient>();
  previous->put(makeList("Stored", {"bread"}, 2));
  deps_.offlineClient = [previous] { return previous; };
  session_.reset();
  s_ = &start();

  struct Case {
    const char* name;
    std::function<void()> hold;     // holds the Connect at its step, until it is there
    std::function<void()> release;  // and lets it end
    std::function<void()> settle;   // runs its late results
  } cases[] = {
      {"while signing in",
       [&] {
         holdSignIns();
         s_->connect(kUrl, "alice", "secret");
         ASSERT_TRUE(gate_.waitReached());
       },
       [&] { gate_.open(); },
       [&] {
         ASSERT_TRUE(executor_.waitQueued());
         executor_.pump();
       }},
      {"while synchronising",
       [&] {
         signInGate_ = nullptr;
         server_->blockNext(FakeClient::Op::kLists);
         s_->connect(kUrl, "alice", "secret");
         // Signed in, its client in place; its synchronisation held.
         ASSERT_TRUE(executor_.pumpUntil([&] { return s_->store()->isOnline(); }));
         ASSERT_TRUE(server_->waitBlocked(FakeClient::Op::kLists));
       },
       [&] { server_->release(FakeClient::Op::kLists); },
       [&] {
         // The cancelled step's end shows what the store holds.
         ASSERT_TRUE(executor_.pumpUntil(
             [&] { return std::ranges::count(observer_.events, std::string("names")) > 0; }));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncStatus before = s_->syncStatus();
    observer_.events.clear();
    settings_.writes.clear();
    c.hold();
    s_->cancelConnect();
    EXPECT_FALSE(s_->connecting());
    EXPECT_EQ(observer_.notices, std::vector<Notice>{{.kind = Notice::Kind::kConnectCancelled}});
    EXPECT_FALSE(s_->store()->isOnline());
    EXPECT_FALSE(s_->onlineMark());
    EXPECT_FALSE(settings_.onlineValue);
    EXPECT_EQ(s_->syncStatus(), before);

    // What comes back late changes nothing the user sees.
    c.release();
    c.settle();
    EXPECT_EQ(std::ranges::count(observer_.events, std::string("page 1")), 0);
    EXPECT_EQ(observer_.errors, std::vector<std::string>{});
    EXPECT_EQ(settings_.remembered, std::vector<std::string>{});
    EXPECT_EQ(s_->syncStatus().state, before.state);
    EXPECT_EQ(s_->syncStatus().lastSynced, before.lastSynced);
    // The store synchronises with the previous client again.
    const size_t asked = previous->calls().size();
    // Straight on the store: the loop's own synchronisation, which
    // toggleOnline asks for, could report into the next case.
    s_->store()->setOnline(true);
    (void)s_->store()->syncNow();
    EXPECT_GT(previous->calls().size(), asked);
    s_->store()->setOnline(false);
    executor_.pump();
    observer_.notices.clear();
  }

  // A Connect after a cancel runs to its end.
  s_->connect(kUrl, "alice", "secret");
  ASSERT_TRUE(waitConnected());
  EXPECT_TRUE(s_->store()->isOnline());
  EXPECT_EQ(s_->syncStatus().state, SyncState::kOnline);
  EXPECT_EQ(settings_.remembered, std::vector<std::string>{"secret"});
}

TEST_F(SessionConnectTest, SendsTheEditsMadeOffline) {
  s_->addList("Camping");
  s_->chooseList("Camping");
  s_->addItem("tent");
  s_->addItem("stove");
  s_->tick(0, true);  // "stove" sorts first
  ASSERT_TRUE(server_->named("Camping").empty());

  s_->connect(kUrl, "alice", "secret");
  ASSERT_TRUE(waitConnected());
  auto camping = server_->named("Camping");
  ASSERT_EQ(camping.size(), 1u);
  auto items = texts(camping[0]);
  std::ranges::sort(items);
  EXPECT_EQ(items, (std::vector<std::string>{"+stove", "tent"}));
  EXPECT_EQ(s_->names(), (std::vector<std::string>{"Camping", "Groceries"}));
  // The shown list is the server's copy now.
  EXPECT_GE(s_->shownList().id, 0);
}

}  // namespace
}  // namespace cartly::testing
