// Start-up of the session from the stored settings (the client it chooses,
// the state it restores, what it logs) and the online state's three places:
// the stored "Online", the store's flag and the "Work offline" mark.
#include "session_support.h"

namespace cartly::testing {
namespace {

constexpr char kUrl[] = "https://mealie.test";

class SessionStartupTest : public SessionTest {
 protected:
  // Forgets the last session, as a closed window does.
  void restart() {
    session_.reset();
    executor_.pump();
    observer_ = RecordingObserver();
    clearLogs();
  }
  void storeCredentials() {
    settings_.urlValue = kUrl;
    settings_.userValue = "alice";
    settings_.passwordValue = "s3cret pass";
  }
};

TEST_F(SessionStartupTest, FirstStartRunsOfflineOnTheServerTab) {
  ListSession& s = start();
  EXPECT_EQ(logs(), std::vector<std::string>{});
  EXPECT_FALSE(s.store()->isOnline());
  EXPECT_FALSE(s.onlineMark());
  EXPECT_EQ(observer_.events, (std::vector<std::string>{"names", "page 0", "mark off"}));
  EXPECT_EQ(s.names(), std::vector<std::string>{});
  EXPECT_EQ(s.shownList(), newList(""));
  EXPECT_FALSE(s.editingRow());
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(settings_.writes, std::vector<std::string>{});
  EXPECT_EQ(s.db(), db_);
}

TEST_F(SessionStartupTest, ClientChoiceFromTheStoredSettings) {
  struct Case {
    const char* name;
    const char* failingKey;  // a read of this key fails with "unreadable"
    const char* url;
    bool refused;
    std::vector<std::string> logLines;
    int signIns;
  } cases[] = {
      {"signed in", nullptr, kUrl, false, {}, 1},
      {"server URL unreadable",
       "ServerUrl",
       kUrl,
       false,
       {"error getting server URL from config: unreadable"},
       0},
      {"user name unreadable",
       "UserName",
       kUrl,
       false,
       {"error getting user name from config: unreadable"},
       0},
      {"password unreadable",
       "Password",
       kUrl,
       false,
       {"error getting password from config: unreadable"},
       0},
      {"no server URL", nullptr, "", false, {}, 0},
      {"sign-in refused",
       nullptr,
       kUrl,
       true,
       {std::string("failure to authenticate against server: ") + kUrl},
       1},
  };
  server_->put(makeList("Groceries", {"milk"}, 4));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    signIns_ = 0;
    storeCredentials();
    settings_.passwordValue = "ch00ser pass";  // no other test uses it
    settings_.onlineValue = true;
    settings_.urlValue = c.url;
    settings_.failing.clear();
    if (c.failingKey) settings_.failing[c.failingKey] = "unreadable";
    refuseSignIn_ = c.refused;

    ListSession& s = startSignedIn();
    EXPECT_EQ(logs(), c.logLines);
    EXPECT_EQ(signIns_, c.signIns);
    EXPECT_TRUE(s.store()->isOnline());
    EXPECT_TRUE(s.onlineMark());
    // The first synchronisation shows which client is in place.
    ASSERT_TRUE(pumpUntilSynced());
    if (c.signIns == 1 && !c.refused) {
      EXPECT_EQ(credentials(), (std::vector<std::string>{kUrl, "alice", "ch00ser pass"}));
      // The password it signed in with never reaches the log.
      logf("signed in with {}", "ch00ser pass");
      EXPECT_EQ(logs().back(), "signed in with ****");
      EXPECT_EQ(s.names(), std::vector<std::string>{"Groceries"});
    } else {
      // A background failure: in the status, not in a dialog. A refused
      // sign-in is what the status tells, not the offline client's answer.
      // A password the settings could not give is asked for.
      const bool asked = c.failingKey && std::string(c.failingKey) == "Password";
      EXPECT_EQ(observer_.status.lastError->details,
                c.refused ? "failure to authenticate against server"
                : asked   ? ""
                          : "sync Lists: not connected to a server");
      EXPECT_EQ(observer_.status.lastError->failure, c.refused ? Failure::kServer
                                                     : asked   ? Failure::kNoPasswordRemembered
                                                               : Failure::kNoServer);
      EXPECT_EQ(observer_.errors, std::vector<std::string>{});
    }
  }
}

TEST_F(SessionStartupTest, OfflineStartSignsInNowhere) {
  storeCredentials();
  settings_.tabValue = ListSession::kItemsTab;
  ListSession& s = start();
  EXPECT_EQ(signIns_, 0);
  EXPECT_FALSE(s.store()->isOnline());
  EXPECT_EQ(logs(), std::vector<std::string>{});
}

TEST_F(SessionStartupTest, RestoresTheShownListOffline) {
  putLists(*db_, {makeList("Groceries", {"milk", "+eggs"}), makeList("Hardware", {"nails"})});
  settings_.tabValue = ListSession::kItemsTab;
  settings_.selectedValue = "Groceries";

  ListSession& s = start();
  EXPECT_EQ(logs(), std::vector<std::string>{});
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Groceries", "Hardware"}));
  EXPECT_EQ(texts(s.shownList()), (std::vector<std::string>{"milk", "+eggs"}));
  EXPECT_EQ(observer_.names, s.names());
  EXPECT_EQ(observer_.shown, s.shownList());
  EXPECT_EQ(observer_.events, (std::vector<std::string>{"names", "shown", "page 2", "mark off"}));
  // Restoring writes nothing back.
  EXPECT_EQ(settings_.writes, std::vector<std::string>{});
}

TEST_F(SessionStartupTest, RestoreEdgeCases) {
  struct Case {
    const char* name;
    int tab;
    const char* selected;
    const char* failingKey;
    int page;                        // the tab the observer is asked to show
    std::vector<std::string> shown;  // the shown list's items; none: the unnamed new list
    std::vector<std::string> logLines;
  } cases[] = {
      {"tab out of range restores", 3, "Groceries", nullptr, 3, {"milk"}, {}},
      {"remembered list is gone",
       2,
       "Gone \"old\"",
       nullptr,
       2,
       {},
       {R"(failure to find list "Gone \"old\"")"}},
      {"Lists tab, nothing selected", 1, "", nullptr, 1, {}, {}},
      {"Server tab shows no list", 0, "Groceries", nullptr, 0, {}, {}},
      {"tab unreadable shows no list", 2, "Groceries", "SelectedTab", 0, {}, {}},
      {"selected list unreadable",
       2,
       "Groceries",
       "SelectedList",
       2,
       {},
       {"error getting selected list name: unreadable"}},
  };
  putLists(*db_, {makeList("Groceries", {"milk"})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    settings_.tabValue = c.tab;
    settings_.selectedValue = c.selected;
    settings_.failing.clear();
    if (c.failingKey) settings_.failing[c.failingKey] = "unreadable";

    ListSession& s = start();
    EXPECT_EQ(logs(), c.logLines);
    EXPECT_EQ(s.names(), std::vector<std::string>{"Groceries"});
    EXPECT_EQ(observer_.pages, std::vector<int>{c.page});
    if (c.shown.empty()) {
      EXPECT_EQ(s.shownList(), newList(""));
    } else {
      EXPECT_EQ(texts(s.shownList()), c.shown);
    }
  }
}

TEST_F(SessionStartupTest, UnreadableOnlineSettingIsLoggedAtEachUse) {
  const std::string why = R"(setting Online holds "perhaps", not a boolean)";
  settings_.failing["Online"] = why;
  ListSession& s = start();
  EXPECT_EQ(logs(), (std::vector<std::string>{"error getting network status: " + why, why,
                                              "online: error getting network status: " + why}));
  EXPECT_FALSE(s.store()->isOnline());
  EXPECT_FALSE(s.onlineMark());

  // "Work offline" cannot read it either: logged, and the mark stays.
  clearLogs();
  observer_.events.clear();
  s.flipOnline();
  EXPECT_EQ(logs(), std::vector<std::string>{"online: error getting network status: " + why});
  EXPECT_EQ(observer_.events, std::vector<std::string>{"mark off"});
  EXPECT_FALSE(s.store()->isOnline());
  EXPECT_EQ(settings_.writes, std::vector<std::string>{});
}

TEST_F(SessionStartupTest, OnlineStateTable) {
  ListSession& s = start();
  auto state = [&] {
    EXPECT_EQ(observer_.mark, s.onlineMark());
    return std::tuple(settings_.onlineValue, s.store()->isOnline(), s.onlineMark());
  };
  ASSERT_EQ(state(), std::tuple(false, false, false));

  s.flipOnline();  // "Work offline": all three inverted
  EXPECT_EQ(state(), std::tuple(true, true, true));
  s.flipOnline();
  EXPECT_EQ(state(), std::tuple(false, false, false));

  s.syncNow();  // "Sync now": online, and the mark says so
  EXPECT_EQ(state(), std::tuple(true, true, true));
  s.flipOnline();
  s.syncNow();
  EXPECT_EQ(state(), std::tuple(true, true, true));
  EXPECT_EQ(signIns_, 0);  // going online builds no client

  // Online with the offline client: the synchronisation the user asked for
  // fails into one dialog.
  ASSERT_TRUE(executor_.pumpUntil([&] { return !observer_.errors.empty(); }));
  EXPECT_EQ(observer_.errors[0], "sync Lists: not connected to a server");
  EXPECT_EQ(observer_.userErrors[0].failure, Failure::kNoServer);
  EXPECT_EQ(observer_.userErrors[0].cause, ErrorCause::kUnreachable);
}

TEST_F(SessionStartupTest, TheMarkFollowsTheStoreWhenReadsDisagree) {
  // The first reads say online, the mark's read fails: the mark shows what
  // the store does.
  settings_.onlineValue = true;
  int reads = 0;
  settings_.beforeOnlineRead = [&] {
    if (++reads == 3) settings_.failing["Online"] = "unreadable";
  };
  ListSession& s = start();
  EXPECT_TRUE(s.store()->isOnline());
  EXPECT_TRUE(s.onlineMark());
  EXPECT_EQ(observer_.mark, true);
}

TEST_F(SessionStartupTest, OnlineWithEmptyUrlRunsOfflineSilently) {
  settings_.onlineValue = true;
  ListSession& s = start();
  EXPECT_EQ(signIns_, 0);
  EXPECT_TRUE(s.store()->isOnline());
  EXPECT_TRUE(s.onlineMark());
  EXPECT_EQ(logs(), std::vector<std::string>{});
}

TEST_F(SessionStartupTest, OnlineRestoreSignsInTwice) {
  server_->put(makeList("Groceries", {"milk"}, 4));
  storeCredentials();
  settings_.onlineValue = true;
  settings_.tabValue = ListSession::kListsTab;
  settings_.selectedValue = "Groceries";

  ListSession& s = start();
  // The window is there, with what is stored, before anyone signed in.
  EXPECT_TRUE(s.signingIn());
  EXPECT_EQ(s.syncStatus().state, SyncState::kConnecting);
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s.signingIn(); }));
  EXPECT_EQ(signIns_, 2);
  EXPECT_EQ(credentials(), (std::vector<std::string>{kUrl, "alice", "s3cret pass"}));
  EXPECT_TRUE(s.store()->isOnline());
  // Nothing synchronised yet: the remembered list is not in the store.
  EXPECT_EQ(logs(), std::vector<std::string>{"failure to find list \"Groceries\""});
  // The first flush brings it.
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s.names().empty(); }));
  EXPECT_EQ(s.names(), std::vector<std::string>{"Groceries"});
  EXPECT_EQ(texts(s.shownList()), std::vector<std::string>{"milk"});
}

TEST_F(SessionStartupTest, RestoreSignsInWithWhatTheServerTabShows) {
  // The address cannot be read: the first choice goes offline, and the
  // restore signs in with the empty field the Server tab then shows.
  storeCredentials();
  settings_.passwordValue = "r3store pass";  // no other test uses it
  settings_.failing["ServerUrl"] = "unreadable";
  settings_.onlineValue = true;
  settings_.tabValue = ListSession::kListsTab;

  startSignedIn();
  EXPECT_EQ(logs(), std::vector<std::string>{"error getting server URL from config: unreadable"});
  EXPECT_EQ(signIns_, 1);
  EXPECT_EQ(credentials(), (std::vector<std::string>{"", "alice", "r3store pass"}));
  logf("restored with {}", "r3store pass");
  EXPECT_EQ(logs().back(), "restored with ****");
}

TEST_F(SessionStartupTest, ARefusedPasswordAtStartIsSentOnceLoggedAndRunsOffline) {
  storeCredentials();
  settings_.passwordValue = "Wr0ngPass";
  settings_.onlineValue = true;
  settings_.tabValue = ListSession::kItemsTab;
  refuseSignIn_ = true;

  ListSession& s = startSignedIn();
  // The restore would send the same refused password again: it doesn't.
  EXPECT_EQ(
      logs(),
      (std::vector<std::string>{std::string("failure to authenticate against server: ") + kUrl}));
  EXPECT_EQ(signIns_, 1);
  EXPECT_TRUE(s.store()->isOnline());  // with the offline client: its syncs fail
  ASSERT_TRUE(executor_.pumpUntil([&] { return observer_.status.lastError.has_value(); }));
  // The password never reaches the log, whoever writes it.
  logf("signing in with Wr0ngPass");
  EXPECT_EQ(logs().back(), "signing in with ****");
}

// A server that locks accounts after failed sign-ins must never see one
// the user didn't ask for: none without a password, and none again at the
// next flushes after the server refused the password.
TEST_F(SessionStartupTest, NoSignInWithoutAPasswordNorAgainAfterARefusal) {
  server_->put(makeList("Groceries", {"milk"}, 4));
  storeCredentials();
  settings_.passwordValue = "";
  settings_.onlineValue = true;
  ListSession& s = startSignedIn();
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(observer_.passwordAsks, std::vector{PasswordReason::kNotRemembered});
  ASSERT_TRUE(pumpUntilSynced());
  EXPECT_EQ(observer_.status.lastError->failure, Failure::kNoPasswordRemembered);

  // Signed in, then a renewal of the sign-in is refused in a flush.
  restart();
  storeCredentials();
  settings_.onlineValue = true;
  ListSession& t = startSignedIn();
  ASSERT_TRUE(pumpUntilSynced());
  ASSERT_EQ(t.names(), std::vector<std::string>{"Groceries"});
  server_->failNext(FakeClient::Op::kLists, signInRefusedError("token renewal refused", 401));
  t.syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return !observer_.passwordAsks.empty(); }));
  EXPECT_EQ(observer_.passwordAsks, std::vector{PasswordReason::kRefused});
  const int calls = static_cast<int>(server_->calls().size());
  // The loop's next flushes go nowhere.
  EXPECT_FALSE(t.store()->syncNow());
  executor_.pump();
  EXPECT_EQ(static_cast<int>(server_->calls().size()), calls) << "the server was asked again";
  EXPECT_EQ(observer_.status.lastError->failure, Failure::kPasswordRefused);
  (void)s;
}

// A password the secret store can't give (none there, or no secret store at
// all) is asked for at start: the Server tab, its reason, and no sign-in that
// the server could refuse, whichever tab the start restores.
TEST_F(SessionStartupTest, WithoutARememberedPasswordItIsAskedFor) {
  struct Case {
    const char* name;
    const char* user;
    bool unreadable;  // the secret store failed, rather than held none
    int tab;
  } cases[] = {
      {"no secret store", "alice", true, ListSession::kServerTab},
      {"no secret store, lists shown", "alice", true, ListSession::kListsTab},
      {"nothing stored", "alice", false, ListSession::kItemsTab},
      {"a token never stored", "", false, ListSession::kServerTab},
      {"a token, no secret store", "", true, ListSession::kListsTab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    signIns_ = 0;
    settings_.urlValue = kUrl;
    settings_.userValue = c.user;
    settings_.passwordValue = "";
    settings_.failing.clear();
    if (c.unreadable) settings_.failing["Password"] = "secret store: no such interface";
    settings_.onlineValue = true;
    settings_.tabValue = c.tab;

    ListSession& s = startSignedIn();
    ASSERT_TRUE(pumpUntilSynced());
    EXPECT_EQ(signIns_, 0);
    EXPECT_EQ(observer_.passwordAsks, std::vector{PasswordReason::kNotRemembered});
    ASSERT_TRUE(s.syncStatus().lastError);
    EXPECT_EQ(s.syncStatus().lastError->failure, Failure::kNoPasswordRemembered);
    EXPECT_EQ(s.syncStatus().state, SyncState::kNotConnected);
    EXPECT_EQ(observer_.errors, std::vector<std::string>{});
  }
}

TEST_F(SessionStartupTest, SignInRunsOffTheSessionThreadAndWaitsForThePassword) {
  server_->put(makeList("Groceries", {"milk"}, 4));
  putLists(*db_, {makeList("Stored", {"bread"})});
  storeCredentials();
  settings_.onlineValue = true;
  settings_.tabValue = ListSession::kListsTab;
  settings_.failing["Password"] = "the secret store has not answered yet";
  settings_.pending = true;

  // The stored lists are there at once; nobody signs in without the password.
  ListSession& s = start();
  EXPECT_EQ(s.names(), std::vector<std::string>{"Stored"});
  EXPECT_TRUE(s.signingIn());
  EXPECT_EQ(s.syncStatus().state, SyncState::kConnecting);
  executor_.pump();
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(logs(), std::vector<std::string>{});

  // The password comes; the sign-in runs on another thread while the session
  // goes on answering.
  Gate held;
  signInGate_ = [&] { held.wait(); };
  settings_.failing.clear();
  settings_.pending = false;
  s.passwordArrived();
  ASSERT_TRUE(held.waitReached());
  s.chooseList("Stored");
  EXPECT_EQ(texts(s.shownList()), std::vector<std::string>{"bread"});
  EXPECT_TRUE(s.signingIn());
  held.open();
  ASSERT_TRUE(executor_.pumpUntil(
      [&] { return std::ranges::find(s.names(), "Groceries") != s.names().end(); }));
  EXPECT_FALSE(s.signingIn());
  EXPECT_EQ(signIns_, 2);
  EXPECT_EQ(credentials(), (std::vector<std::string>{kUrl, "alice", "s3cret pass"}));
  EXPECT_EQ(s.syncStatus().state, SyncState::kOnline);
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
  s.passwordArrived();  // once only
  executor_.pump();
  EXPECT_EQ(signIns_, 2);
}

TEST_F(SessionStartupTest, WhatTheUserDoesWhileStartUpSignsIn) {
  storeCredentials();
  settings_.onlineValue = true;
  server_->put(makeList("Groceries", {"milk"}, 4));
  auto other = std::make_shared<FakeClient>();
  other->put(makeList("Elsewhere", {"tea"}, 9));

  // "Sync now" while the start-up signs in: its result is that of the
  // synchronisation after the sign-in, not the offline client's refusal.
  {
    Gate held;
    signInGate_ = [&] { held.wait(); };
    ListSession& s = start();
    ASSERT_TRUE(held.waitReached());
    s.syncNow();
    executor_.pump();
    held.open();
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s.names().empty(); }));
    EXPECT_EQ(s.names(), std::vector<std::string>{"Groceries"});
    EXPECT_EQ(observer_.errors, std::vector<std::string>{});
    EXPECT_EQ(s.syncStatus().state, SyncState::kOnline);
  }

  // A Connect started meanwhile wins over the start-up sign-in that ends
  // after it.
  restart();
  db_ = std::make_shared<CountingDb>();
  // The start-up's sign-ins wait; the Connect's passes.
  Gate startHeld;
  deps_.signIn = [&](const std::string&, const std::string&,
                     const std::string& password) -> Result<std::shared_ptr<Client>> {
    if (password == "s3cret pass") {
      startHeld.wait();
      return std::shared_ptr<Client>(server_);
    }
    return std::shared_ptr<Client>(other);
  };
  ListSession& s = start();
  ASSERT_TRUE(startHeld.waitReached());
  s.connect("https://elsewhere.test", "bob", "other pass");
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s.connecting(); }));
  EXPECT_EQ(s.names(), std::vector<std::string>{"Elsewhere"});
  startHeld.open();
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s.signingIn(); }));
  const int before = observer_.namesCalls;
  s.syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return observer_.namesCalls > before; }));
  EXPECT_EQ(s.names(), std::vector<std::string>{"Elsewhere"});

  // A Connect while the start-up still waits for the stored password: the
  // password's arrival starts no sign-in that would undo the Connect.
  restart();
  db_ = std::make_shared<CountingDb>();
  settings_.pending = true;
  int startSignIns = 0;
  deps_.signIn = [&](const std::string&, const std::string&,
                     const std::string& password) -> Result<std::shared_ptr<Client>> {
    if (password == "s3cret pass") ++startSignIns;
    return std::shared_ptr<Client>(other);
  };
  ListSession& again = start();
  again.connect("https://elsewhere.test", "bob", "other pass");
  ASSERT_TRUE(executor_.pumpUntil([&] { return !again.connecting(); }));
  settings_.pending = false;
  again.passwordArrived();
  executor_.pump();
  EXPECT_FALSE(again.signingIn());
  EXPECT_EQ(startSignIns, 0);
  EXPECT_EQ(again.names(), std::vector<std::string>{"Elsewhere"});
}

}  // namespace
}  // namespace cartly::testing
