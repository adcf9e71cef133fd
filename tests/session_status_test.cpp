// What the user is told about synchronisation: errors described by cause in
// plain words, the sync status through offline, connecting and online, the
// dialog policy (only for what the user asked for, one at a time), and the
// lists the server deleted while changes to them waited here.
#include "session_support.h"

#include "session/server_address.h"

namespace cartly::testing {
namespace {

using Op = FakeClient::Op;
constexpr char kUrl[] = "http://mealie.test:9000";

Error withStatus(const std::string& message, int status) {
  auto detail = std::make_shared<HttpStatus>();
  detail->status = status;
  return Error(message, detail);
}

Error transport(const std::string& message, TransportKind kind) {
  auto detail = std::make_shared<TransportFailure>();
  detail->kind = kind;
  return Error(message, detail);
}

Error notConnected(const std::string& message) {
  return Error(message, std::make_shared<NotConnected>());
}

// Each typed cause, alone and wrapped as callers add their context, with the
// texts the client makes for it. The cause comes from the detail alone.
TEST(DescribeErrorTest, ToldApartByCause) {
  struct Case {
    const char* name;
    Error err;
    ErrorCause cause;
    Failure failure = Failure::kServer;
  } cases[] = {
      {"refused connection",
       errorf("sync Lists: {}",
              transport("GET \"http://mealie.test:9000/api/households/shopping/lists\": Failed to "
                        "connect to mealie.test port 9000 after 0 ms: Couldn't connect to server",
                        TransportKind::kConnectionRefused)),
       ErrorCause::kUnreachable},
      {"unknown host",
       transport("cannot fetch token: Could not resolve host: mealie.test",
                 TransportKind::kUnreachable),
       ErrorCause::kUnreachable},
      {"connection reset",
       errorf("getting list content {}",
              transport("GET \"x\": Recv failure: Connection reset by peer",
                        TransportKind::kConnectionLost)),
       ErrorCause::kUnreachable},
      {"no server chosen", errorf("sync Lists: {}", notConnected("not connected to a server")),
       ErrorCause::kUnreachable, Failure::kNoServer},
      {"wrong password",
       signInRefusedError("cannot fetch token: server answered 401: Unauthorized", 401),
       ErrorCause::kBadCredentials},
      {"sign-in form refused",
       errorf("getting list content {}",
              signInRefusedError("cannot fetch token: server answered 400", 400)),
       ErrorCause::kBadCredentials},
      {"token no longer valid", errorf("sync Lists: {}", withStatus("status 403", 403)),
       ErrorCause::kBadCredentials},
      {"refused sign-in without a reason",
       signInRefusedError("failure to authenticate against server"), ErrorCause::kBadCredentials},
      {"transfer timeout",
       transport(
           "GET \"http://mealie.test:9000/api\": Operation timed out after 10001 milliseconds",
           TransportKind::kTimeout),
       ErrorCause::kTimeout},
      {"deadline",
       errorf("upstream refresh: {}",
              errorf("getting list content {}",
                     transport("GET \"x\": request deadline exceeded", TransportKind::kTimeout))),
       ErrorCause::kTimeout},
      {"gateway timeout", withStatus("status 504", 504), ErrorCause::kTimeout},
      {"token endpoint timeout", withStatus("cannot fetch token: server answered 504", 504),
       ErrorCause::kTimeout},
      {"change refused", errorf("error flushing queue: {}", withStatus("status 422", 422)),
       ErrorCause::kRefused},
      {"server error", withStatus("status 500", 500), ErrorCause::kUnexpected},
      {"redirect",
       errorf("getting list content {}",
              withStatus("the server answered with a redirect (301) to https://mealie.example: "
                         "use that address as the server address",
                         301)),
       ErrorCause::kUnexpected, Failure::kRedirected},
      {"list gone", errorf("submitting to server: {}", withStatus("status 404", 404)),
       ErrorCause::kUnexpected},
      {"certificate",
       transport("GET \"x\": SSL certificate problem: self-signed certificate",
                 TransportKind::kTls),
       ErrorCause::kUnexpected},
      {"too large", transport("response too large", TransportKind::kTooLarge),
       ErrorCause::kUnexpected},
      {"cut off",
       transport("GET \"x\": transfer closed with 10 bytes remaining to read",
                 TransportKind::kOther),
       ErrorCause::kUnexpected},
      {"not the server's JSON", Error("sync Lists: cannot parse list: [json.exception]"),
       ErrorCause::kUnexpected},
      // Not there is never a wrong password.
      {"no token endpoint",
       signInRefusedError("cannot fetch token: server answered 404: Not Found", 404),
       ErrorCause::kNotMealie},
      {"token endpoint takes no POST",
       signInRefusedError("cannot fetch token: server answered 405", 405), ErrorCause::kNotMealie},
      {"a page where Mealie's about is",
       errorf("sign in: {}", notMealieError("GET /api/app/about answered 200 with a page")),
       ErrorCause::kNotMealie},
      // Texts alone decide nothing.
      {"a text without a detail",
       Error("Couldn't connect to server: timed out, server answered 401"),
       ErrorCause::kUnexpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UserError e = describeError(c.err, kUrl);
    EXPECT_EQ(e.cause, c.cause);
    EXPECT_EQ(e.failure, c.failure);
    EXPECT_EQ(e.serverUrl, kUrl);
    EXPECT_EQ(e.details, c.err.message());
  }
  // Without an address none is named (the window's sentence still reads).
  const UserError noUrl =
      describeError(transport("Couldn't connect to server", TransportKind::kUnreachable), "");
  EXPECT_EQ(noUrl.cause, ErrorCause::kUnreachable);
  EXPECT_EQ(noUrl.serverUrl, "");
}

TEST(DescribeErrorTest, NeverShowsCredentialsFromAUrl) {
  const UserError e = describeError(
      transport("GET \"https://bob:hunter2@mealie.test/api/x\": Couldn't connect to server",
                TransportKind::kUnreachable),
      "https://bob:hunter2@mealie.test");
  EXPECT_EQ(e.serverUrl, "https://mealie.test");
  EXPECT_EQ(e.details, "GET \"https://mealie.test/api/x\": Couldn't connect to server");

  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"", ""},
      {"no url here", "no url here"},
      {"http://host:1/a and https://u:p@h/b?q=a@b", "http://host:1/a and https://h/b?q=a@b"},
      {"x://user@host", "x://host"},
      {"ftp://a:b@c:d@host:21 end", "ftp://host:21 end"},
      {"tail ://", "tail ://"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactCredentials(c.text, UrlCredentials::kDrop), c.masked) << c.text;
  }
}

// What the user types or pastes as the server address, and where Connect
// goes: the root a Mealie serves from, or a question when the scheme is
// missing.
TEST(ServerAddressTest, TypedAddressesTable) {
  struct Case {
    const char* typed;
    ServerAddress address;
  } cases[] = {
      {"", {}},
      {"https://mealie.example", {.url = "https://mealie.example"}},
      {"  https://mealie.example/ ", {.url = "https://mealie.example"}},
      {"https://mealie.example///", {.url = "https://mealie.example"}},
      {"http://127.0.0.1:9000/", {.url = "http://127.0.0.1:9000"}},
      {"https://mealie.example/g/home/shopping-lists", {.url = "https://mealie.example"}},
      {"https://mealie.example/g/home/shopping-lists/5d1c?tab=1#top",
       {.url = "https://mealie.example"}},
      {"https://mealie.example/shopping-lists/5d1c", {.url = "https://mealie.example"}},
      {"https://mealie.example/login?direct=1", {.url = "https://mealie.example"}},
      {"https://mealie.example/api/docs", {.url = "https://mealie.example"}},
      // Served below a path of its own: that path stays.
      {"https://example.org/mealie/", {.url = "https://example.org/mealie"}},
      {"https://example.org/mealie/g/home/", {.url = "https://example.org/mealie"}},
      {"HTTPS://bob:pw@mealie.example/", {.url = "HTTPS://bob:pw@mealie.example"}},
      // No scheme: asked, never guessed.
      {"mealie.example", {.suggestion = "https://mealie.example"}},
      {"mealie.example/", {.suggestion = "https://mealie.example"}},
      {"mealie.example:9000/g/home/shopping-lists", {.suggestion = "https://mealie.example:9000"}},
      {"//mealie.example", {.suggestion = "https://mealie.example"}},
      {"localhost:9000", {.suggestion = "https://localhost:9000"}},
  };
  for (const auto& c : cases) {
    const ServerAddress got = normaliseServerAddress(c.typed);
    EXPECT_EQ(got.url, c.address.url) << '"' << c.typed << '"';
    EXPECT_EQ(got.suggestion, c.address.suggestion) << '"' << c.typed << '"';
  }
}

class SessionStatusTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The store synchronises with the fake server as soon as it goes online.
    deps_.offlineClient = [this] { return server_; };
    settings_.urlValue = kUrl;
    server_->put(makeList("Groceries", {"milk"}, 4));
    s_ = &start();
  }
  void TearDown() override {
    gate_.open();
    SessionTest::TearDown();
  }

  // Ends the store's loop, so that every synchronisation after this is one
  // of backgroundSync().
  void stopLoop() { s_->store()->bye(); }
  // A synchronisation the user did not ask for, as the store's loop runs
  // them, here on the test's thread; then the listener's hand-over.
  void backgroundSync() {
    s_->store()->setOnline(true);
    (void)s_->store()->syncNow();
    executor_.pump();
  }
  bool waitStatus(const std::function<bool(const SyncStatus&)>& done) {
    return executor_.pumpUntil([&] { return done(s_->syncStatus()); });
  }

  ListSession* s_ = nullptr;
  Gate gate_;
};

TEST_F(SessionStatusTest, CountsChangesAndTellsWhenTheyAreSent) {
  EXPECT_EQ(s_->syncStatus(), SyncStatus{.state = SyncState::kWorkingOffline});
  putLists(*db_, {makeList("Groceries", {"milk"}, 4)});
  s_->chooseList("Groceries");
  s_->addItem("bread");
  s_->tick(0, true);
  EXPECT_EQ(s_->syncStatus().changesWaiting, 2);
  EXPECT_EQ(observer_.status, s_->syncStatus());
  EXPECT_EQ(s_->syncStatus().state, SyncState::kWorkingOffline);

  const auto before = std::chrono::system_clock::now();
  s_->flipOnline();
  // Online only once the server has answered.
  EXPECT_EQ(s_->syncStatus().state, SyncState::kConnecting);
  ASSERT_TRUE(waitStatus([](const SyncStatus& s) { return s.lastSynced.has_value(); }));
  EXPECT_EQ(s_->syncStatus().changesWaiting, 0);
  EXPECT_GE(*s_->syncStatus().lastSynced, before);
  EXPECT_EQ(s_->syncStatus().state, SyncState::kOnline);
  EXPECT_FALSE(s_->syncStatus().lastError);
  EXPECT_EQ(observer_.status, s_->syncStatus());
  EXPECT_EQ(observer_.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(SessionStatusTest, BackgroundFailuresGoToTheStatusOnly) {
  stopLoop();
  s_->flipOnline();
  backgroundSync();
  const auto synced = s_->syncStatus().lastSynced;
  ASSERT_TRUE(synced);

  for (int i = 0; i < 2; ++i) {
    server_->failNext(Op::kLists,
                      transport("GET \"x\": Failed to connect: Couldn't connect to server",
                                TransportKind::kUnreachable));
  }
  const auto failedAt = std::chrono::system_clock::now();
  clearLogs();
  backgroundSync();
  const SyncStatus first = s_->syncStatus();
  backgroundSync();
  // The same failure, flush after flush, is written to the log once.
  EXPECT_EQ(std::ranges::count_if(logs(),
                                  [](const std::string& line) {
                                    return line.find("Couldn't connect") != std::string::npos;
                                  }),
            1);
  ASSERT_TRUE(s_->syncStatus().lastError);
  EXPECT_EQ(s_->syncStatus().lastError->cause, ErrorCause::kUnreachable);
  EXPECT_EQ(s_->syncStatus().lastError->serverUrl, "http://mealie.test:9000");
  EXPECT_EQ(s_->syncStatus().state, SyncState::kOffline);
  // Since the server last answered, however many failures follow.
  ASSERT_TRUE(first.offlineSince);
  EXPECT_EQ(first.offlineSince, synced);
  EXPECT_LE(*first.offlineSince, failedAt);
  EXPECT_EQ(s_->syncStatus().offlineSince, first.offlineSince);
  EXPECT_EQ(s_->syncStatus().lastSynced, synced);  // the last success
  EXPECT_EQ(observer_.userErrors, std::vector<UserError>{});

  // Working offline, the failure stays told until a success clears it.
  s_->flipOnline();
  EXPECT_EQ(s_->syncStatus().state, SyncState::kWorkingOffline);
  EXPECT_TRUE(s_->syncStatus().lastError);
  s_->flipOnline();
  backgroundSync();
  EXPECT_NE(s_->syncStatus().lastSynced, synced);
  EXPECT_FALSE(s_->syncStatus().lastError);
  EXPECT_FALSE(s_->syncStatus().offlineSince);
  EXPECT_EQ(s_->syncStatus().state, SyncState::kOnline);
}

TEST_F(SessionStatusTest, SyncNowFailureIsOneDialog) {
  server_->failNext(Op::kLists, withStatus("sync Lists: status 500", 500));
  s_->syncNow();
  EXPECT_EQ(s_->syncStatus().state, SyncState::kConnecting);
  ASSERT_TRUE(executor_.pumpUntil([&] { return !observer_.userErrors.empty(); }));
  EXPECT_EQ(observer_.userErrors[0].cause, ErrorCause::kUnexpected);
  EXPECT_EQ(s_->syncStatus().state, SyncState::kOffline);
  EXPECT_EQ(s_->syncStatus().lastError, observer_.userErrors[0]);

  // The loop's next failure, unasked for, is no dialog, even once closed.
  s_->userErrorClosed();
  server_->failNext(Op::kLists, withStatus("sync Lists: status 500", 500));
  backgroundSync();
  EXPECT_EQ(observer_.userErrors.size(), 1u);
}

TEST_F(SessionStatusTest, ConnectIsConnectingThenOnlineOrSaysWhy) {
  signInGate_ = [this] { gate_.wait(); };
  s_->connect(kUrl, "alice", "secret");
  EXPECT_EQ(s_->syncStatus().state, SyncState::kConnecting);
  EXPECT_EQ(observer_.status.state, SyncState::kConnecting);
  ASSERT_TRUE(gate_.waitReached());
  gate_.open();
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->connecting(); }));
  EXPECT_EQ(s_->syncStatus().state, SyncState::kOnline);
  EXPECT_TRUE(s_->syncStatus().lastSynced);

  // A sign-in that says why it failed: the dialog says it in plain words.
  struct Case {
    Error why;
    ErrorCause cause;
  } cases[] = {
      {transport("cannot fetch token: Failed to connect: Couldn't connect to server",
                 TransportKind::kConnectionRefused),
       ErrorCause::kUnreachable},
      {signInRefusedError("cannot fetch token: server answered 401", 401),
       ErrorCause::kBadCredentials},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why.message());
    deps_.signIn = failingSignIn(c.why);
    session_.reset();
    observer_ = RecordingObserver();
    s_ = &startSignedIn();  // "Online" is stored now: start-up signs in first
    s_->connect(kUrl, "alice", "wrong");
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->connecting(); }));
    ASSERT_EQ(observer_.userErrors.size(), 1u);
    EXPECT_EQ(observer_.userErrors[0], describeError(c.why, kUrl));
    EXPECT_EQ(observer_.userErrors[0].cause, c.cause);
    EXPECT_NE(s_->syncStatus().state, SyncState::kConnecting);
  }
}

// The state after each outcome of a sign-in or synchronisation: Online only
// after a success, "synced" never after a failure, and a failure told until
// a success.
TEST_F(SessionStatusTest, StateFollowsWhatTheServerDid) {
  const Error down =
      transport("GET \"x\": Couldn't connect to server", TransportKind::kUnreachable);
  const Error slow = transport("GET \"x\": Operation timed out", TransportKind::kTimeout);
  const auto goOnline = [&] {
    s_->flipOnline();
    ASSERT_TRUE(waitStatus([](const SyncStatus& s) { return s.state != SyncState::kConnecting; }));
  };
  const auto failLists = [&](const Error& why) { server_->failNext(Op::kLists, why); };
  const auto connect = [&] {
    s_->connect(kUrl, "alice", "pw");
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->connecting(); }));
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    SyncState state;
    bool synced;  // lastSynced is set and no failure followed it
    bool error;
    std::optional<Error> signInFails = std::nullopt;  // every sign-in, with this
  } cases[] = {
      {"synchronised", [&] { goOnline(); }, SyncState::kOnline, true, false},
      {"unreachable", [&] { failLists(down), goOnline(); }, SyncState::kOffline, false, true},
      {"timed out", [&] { failLists(slow), goOnline(); }, SyncState::kOffline, false, true},
      {"password refused on a renewal",
       [&] { failLists(signInRefusedError("token renewal refused", 401)), goOnline(); },
       SyncState::kNotConnected, false, true},
      {"success then failure",
       [&] {
         goOnline();
         failLists(down);
         backgroundSync();
       },
       SyncState::kOffline, false, true},
      {"failure then success",
       [&] {
         failLists(down);
         goOnline();
         backgroundSync();
       },
       SyncState::kOnline, true, false},
      {"work offline", [&] { goOnline(), s_->flipOnline(); }, SyncState::kWorkingOffline, true,
       false},
      {"Connect signs in", connect, SyncState::kOnline, true, false},
      // No client was ever in place: nothing to be offline from.
      {"Connect can't reach the server", [&] { goOnline(), connect(); }, SyncState::kNotConnected,
       false, true, down},
      {"Connect times out", [&] { goOnline(), connect(); }, SyncState::kNotConnected, false, true,
       slow},
      {"Connect with a wrong password", [&] { goOnline(), connect(); }, SyncState::kNotConnected,
       false, true, signInRefusedError("server answered 401", 401)},
  };
  const SessionDeps initial = deps_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.reset();
    deps_ = initial;
    if (c.signInFails) {
      deps_.signIn = failingSignIn(*c.signInFails);
    }
    settings_.onlineValue = false;
    s_ = &start();
    c.act();
    const SyncStatus& s = s_->syncStatus();
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.lastSynced && !s.lastError, c.synced);
    EXPECT_EQ(s.lastError.has_value(), c.error);
    EXPECT_EQ(s.offlineSince.has_value(), c.state == SyncState::kOffline);
    EXPECT_EQ(observer_.status, s);
  }
}

// Without a server set up nothing claims to be online: "Sync now" says to
// Connect, and switching synchronisation off is no "Working offline".
TEST_F(SessionStatusTest, WithoutAServerSyncNowSaysToConnect) {
  session_.reset();
  settings_.urlValue = "";
  deps_.offlineClient = [] { return std::make_shared<NoNetworkClient>(); };
  s_ = &start();
  EXPECT_EQ(s_->syncStatus().state, SyncState::kNotConnected);
  s_->syncNow();
  ASSERT_TRUE(executor_.pumpUntil([&] { return !observer_.userErrors.empty(); }));
  EXPECT_EQ(observer_.userErrors[0].failure, Failure::kNoServer);
  EXPECT_EQ(s_->syncStatus().state, SyncState::kNotConnected);
  EXPECT_EQ(s_->syncStatus().lastError, observer_.userErrors[0]);
  EXPECT_FALSE(s_->syncStatus().lastSynced);
  s_->flipOnline();
  EXPECT_EQ(s_->syncStatus().state, SyncState::kNotConnected);
}

TEST_F(SessionStatusTest, ListGoneFromTheServerCanBeCreatedAgainOrLetGo) {
  struct Case {
    const char* name;
    int64_t id;
    bool recreate;
    bool current = false;  // a current Mealie server's list, with details
  } cases[] = {{"Party", 7, true}, {"Picnic", 20, false}, {"Fete", 30, true, true}};
  stopLoop();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    List list = makeList(c.name, {"cake"}, c.id);
    if (c.current) {
      list.details = ListDetails{.uuid = "fete-uuid", .createdAt = "2026-01-01"};
      list.items[0].details = ItemDetails{.id = "cake-id", .quantity = 2, .foodId = "f"};
    }
    server_->put(list);
    backgroundSync();
    ASSERT_EQ(std::ranges::count(s_->names(), std::string(c.name)), 1);
    s_->toggleOnline(false);  // the changes wait here
    s_->chooseList(c.name);
    s_->addItem("balloons");
    s_->addItem("candles");
    server_->erase(c.id);  // someone deletes the list meanwhile
    observer_.gone.clear();

    backgroundSync();
    ASSERT_EQ(observer_.gone.size(), 1u);
    EXPECT_EQ(observer_.gone[0].first, c.name);
    auto unsent = observer_.gone[0].second;
    std::ranges::sort(unsent);
    EXPECT_EQ(unsent, (std::vector<std::string>{"balloons", "candles"}));
    EXPECT_FALSE(s_->canAddItem());  // the shown list is gone

    const int before = db_->queued;
    s_->recreateGoneList(c.name, c.recreate);
    s_->recreateGoneList(c.name, c.recreate);  // a second answer changes nothing
    EXPECT_EQ(db_->queued, before + (c.recreate ? 1 : 0));
    EXPECT_EQ(s_->canAddItem(), c.recreate);  // the selected list is back
    if (c.current) {
      // A new list there, with a marker of its own; its items whole.
      List queued = db_->get(Collection::kCache, listKey(s_->shownList())).value();
      EXPECT_EQ(queued.name, c.name);
      ASSERT_TRUE(queued.details);
      EXPECT_EQ(queued.details->uuid, "");
      EXPECT_EQ(queued.details->marker.size(), 36u);
      for (const Item& item : queued.items) {
        ASSERT_TRUE(item.details) << item.text;
        if (item.text == "cake") {
          EXPECT_EQ(item.details, list.items[0].details);
        }
      }
    }
    backgroundSync();
    if (c.recreate) {
      ASSERT_EQ(server_->named(c.name).size(), 1u);
      auto items = texts(server_->named(c.name)[0]);
      std::ranges::sort(items);
      EXPECT_EQ(items, (std::vector<std::string>{"balloons", "cake", "candles"}));
    } else {
      EXPECT_TRUE(server_->named(c.name).empty());
    }
    EXPECT_EQ(observer_.userErrors, std::vector<UserError>{});
  }
}

// A change set aside reaches the status and the observer; trying it again
// sends the kept copy, discarding forgets it, and a failure of either says so.
TEST_F(SessionStatusTest, ChangesSetAsideAreToldAndCanBeTriedAgainOrDiscarded) {
  stopLoop();
  s_->flipOnline();
  backgroundSync();
  // Two edits that the database set aside; the synchronisation that follows
  // replaces the lists they were made to.
  ASSERT_TRUE(s_->store()->save(makeList("Party", {"cake"}, -1)));
  ASSERT_TRUE(s_->store()->save(makeList("Groceries", {"milk", "tea"}, 4)));
  ASSERT_TRUE(db_->popAll([](List, List) -> Status { return fail(setAsideError("held back")); }));
  backgroundSync();
  EXPECT_EQ(s_->syncStatus().changesSetAside, 2);
  EXPECT_EQ(observer_.status, s_->syncStatus());
  ASSERT_EQ(observer_.setAside.size(), 2u);
  EXPECT_EQ(observer_.setAside[0].listName, "Party");
  EXPECT_EQ(observer_.setAside[1].listName, "Groceries");
  EXPECT_EQ(s_->setAsideChanges().size(), 2u);
  EXPECT_TRUE(server_->named("Party").empty());

  s_->tryAgain(observer_.setAside[0].id);
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->setAsideBusy(); }));
  EXPECT_EQ(s_->syncStatus().changesSetAside, 1);
  EXPECT_EQ(s_->syncStatus().changesWaiting, 1);
  ASSERT_EQ(observer_.setAside.size(), 1u);
  backgroundSync();
  auto party = server_->named("Party");
  ASSERT_EQ(party.size(), 1u);
  EXPECT_EQ(texts(party[0]), std::vector<std::string>{"cake"});

  s_->discard(observer_.setAside[0].id);
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->setAsideBusy(); }));
  EXPECT_EQ(s_->syncStatus().changesSetAside, 0);
  EXPECT_TRUE(observer_.setAside.empty());
  backgroundSync();
  EXPECT_EQ(texts(*server_->list(4)), std::vector<std::string>{"milk"});
  EXPECT_TRUE(observer_.userErrors.empty());

  struct {
    std::function<void()> act;
    Failure failure;
  } failures[] = {
      {[&] { s_->tryAgain("none"); }, Failure::kTryAgain},
      {[&] { s_->discard("none"); }, Failure::kDiscard},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(static_cast<int>(f.failure));
    observer_.userErrors.clear();
    s_->userErrorClosed();
    f.act();
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->setAsideBusy(); }));
    ASSERT_EQ(observer_.userErrors.size(), 1u);
    EXPECT_EQ(observer_.userErrors[0].failure, f.failure);
    EXPECT_EQ(observer_.userErrors[0].listName, "");  // a change of no known list
    EXPECT_EQ(observer_.userErrors[0].cause, ErrorCause::kLocal);
  }
}

}  // namespace
}  // namespace cartly::testing

namespace cartly::testing {
namespace {

// Connect goes to the address as normalised; one without a scheme sends
// nothing, offers the address meant, and the offer taken connects there
// with the credentials typed and keeps it as the server address.
TEST_F(SessionStatusTest, ConnectGoesToTheNormalisedAddressOrAsks) {
  struct Case {
    const char* typed;
    const char* signedInTo;  // empty: no sign-in, a question
  } cases[] = {
      {"http://mealie.test:9000/", "http://mealie.test:9000"},
      {"http://mealie.test:9000/g/home/shopping-lists", "http://mealie.test:9000"},
      {"mealie.test:9000/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const int before = signIns_;
    observer_.userErrors.clear();
    s_->connect(c.typed, "alice", "pw");
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->connecting(); }));
    if (*c.signedInTo != '\0') {
      EXPECT_EQ(signIns_, before + 1);
      EXPECT_EQ(credentials()[0], c.signedInTo);
      continue;
    }
    EXPECT_EQ(signIns_, before);
    ASSERT_EQ(observer_.userErrors.size(), 1u);
    const UserError& asked = observer_.userErrors[0];
    EXPECT_EQ(asked.failure, Failure::kNoScheme);
    EXPECT_EQ(asked.serverUrl, c.typed);
    EXPECT_EQ(asked.suggestedUrl, "https://mealie.test:9000");
    EXPECT_EQ(s_->syncStatus().lastError, asked);

    s_->userErrorClosed();
    s_->connectSuggested();
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->connecting(); }));
    EXPECT_EQ(signIns_, before + 1);
    EXPECT_EQ(credentials(), (std::vector<std::string>{"https://mealie.test:9000", "alice", "pw"}));
    EXPECT_EQ(settings_.urlValue, "https://mealie.test:9000");
    s_->connectSuggested();  // taken once
    EXPECT_FALSE(s_->connecting());
  }
}

// A failed first Connect leaves no server to be offline from: "Not
// connected" with the reason, not "Working offline" nor "Offline since".
TEST_F(SessionStatusTest, FailedFirstConnectIsNotConnectedWithTheReason) {
  session_.reset();
  settings_.onlineValue = true;
  settings_.passwordValue = "pw";
  deps_.offlineClient = [] { return std::make_shared<NoNetworkClient>(); };
  deps_.signIn = failingSignIn(
      transport("cannot fetch token: Couldn't connect to server", TransportKind::kUnreachable));
  s_ = &start();
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->signingIn(); }));
  s_->connect(kUrl, "alice", "pw");
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->connecting(); }));
  EXPECT_EQ(s_->syncStatus().state, SyncState::kNotConnected);
  ASSERT_TRUE(s_->syncStatus().lastError);
  EXPECT_EQ(s_->syncStatus().lastError->cause, ErrorCause::kUnreachable);
  EXPECT_FALSE(s_->syncStatus().offlineSince);
}

// While the server can't be reached, one cheap question per timer, no list
// read; the first answer synchronises and the window is back. Refusals and
// working offline ask nothing.
TEST_F(SessionStatusTest, ProbeBringsTheWindowBackWhenTheServerAnswers) {
  const Error down =
      transport("GET \"x\": Couldn't connect to server", TransportKind::kUnreachable);
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  session_.reset();
  deps_.startTimer = [&](std::chrono::milliseconds delay, std::function<void()> fn) {
    timers.emplace_back(delay, std::move(fn));
  };
  deps_.probeInterval = 2s;
  deps_.pollInterval = 1h;  // the live poll stays out of the way
  s_ = &start();
  s_->connect(kUrl, "alice", "pw");
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s_->connecting(); }));
  ASSERT_EQ(s_->syncStatus().state, SyncState::kOnline);
  stopLoop();
  timers.clear();
  const auto reached = s_->syncStatus().lastSynced;

  server_->failNext(Op::kLists, down);
  backgroundSync();
  ASSERT_EQ(s_->syncStatus().state, SyncState::kOffline);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].first, 2s);
  server_->clearCalls();

  // Still down: asked again, and "Offline since" stays where the server
  // last answered.
  server_->failNext(Op::kReachable, down);
  auto fire = [&] {
    auto fn = std::move(timers.front().second);
    timers.erase(timers.begin());
    fn();
    return executor_.pumpUntil([&] { return !timers.empty() || !s_->probePending(); });
  };
  ASSERT_TRUE(fire());
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(s_->syncStatus().offlineSince, reached);

  // Back: the answer asks for a synchronisation, which the store's loop
  // would run at once; here the test runs it.
  ASSERT_TRUE(fire());
  EXPECT_TRUE(timers.empty());
  EXPECT_EQ(server_->count(Op::kReachable), 2);
  EXPECT_EQ(server_->count(Op::kLists), 0);  // cheap: no list read to ask
  backgroundSync();
  EXPECT_EQ(s_->syncStatus().state, SyncState::kOnline);

  // Working offline, or a refused password: nothing asked.
  struct Case {
    const char* name;
    std::function<void()> act;
  } quiet[] = {
      {"working offline",
       [&] {
         server_->failNext(Op::kLists, down);
         backgroundSync();
         s_->flipOnline();
       }},
      {"password refused",
       [&] {
         server_->failNext(Op::kLists, signInRefusedError("token renewal refused", 401));
         backgroundSync();
       }},
  };
  for (const auto& c : quiet) {
    SCOPED_TRACE(c.name);
    timers.clear();
    c.act();
    for (auto& [delay, fn] : timers) fn();
    executor_.pump();
    EXPECT_FALSE(s_->probePending());
  }
}

}  // namespace
}  // namespace cartly::testing
