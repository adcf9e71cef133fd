// Mealie05Client's list requests against the fake Mealie server: statuses, bodies,
// deadlines and the list operations.
#include "mealie05_client_fixture.h"
#include "net/detecting_client.h"

namespace cartly {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs a table through one client: each row plants one answer, performs one operation and compares
// the whole message. The operation decides the opening words of that message, so a 405 reads
// "getting list content Server says "no"" for a load and "submitting to server: Server says "no""
// for a save. The success codes 201 and 204 are errors too, since only 200 is accepted.
TEST_F(Mealie05ClientTest, StatusesOtherThan200AreErrorsCarryingTheStatus) {
  enum Op { kLoad, kAdd, kSave };
  struct Case {
    Op op;
    int status;
    std::string body;
    std::string message;  // exact, or a prefix when it ends in "..."
  } cases[] = {
      {kLoad, 401, R"({"detail":"Not authenticated"})",
       "getting list content Login error: Not authenticated"},
      {kLoad, 401, R"({"message":"no"})", "getting list content Login error: "},
      {kLoad, 401, "null", "getting list content Login error: "},
      {kLoad, 401, "<html>denied</html>", "getting list content extracting error message ..."},
      {kLoad, 401, R"({"detail":42})", "getting list content extracting error message ..."},
      {kLoad, 405, "", "getting list content Server says \"no\""},
      {kLoad, 422, R"({"detail":[]})", "getting list content Validation error for data"},
      {kLoad, 404, R"({"detail":"Not Found"})",
       "getting list content the server has no list 3 (404 Not Found)"},
      {kLoad, 204, "", "getting list content Unknown response from server 204"},
      {kLoad, 302, "",
       "getting list content the server answered with a redirect (302) without saying where to"},
      {kLoad, 503, "busy", "getting list content Unknown response from server 503"},
      {kAdd, 201, R"({"name":"New","group":"","items":[],"id":9})",
       "making a shopping-list request to server; Unknown response from server 201"},
      {kAdd, 422, "", "making a shopping-list request to server; Validation error for data"},
      {kSave, 405, "", "submitting to server: Server says \"no\""},
      {kSave, 500, "", "submitting to server: Unknown response from server 500"},
      {kSave, 404, "", "submitting to server: the server has no list 3 (404 Not Found)"},
      {kAdd, 404, "",
       "making a shopping-list request to server; the server has no "
       "/api/shopping-lists (404 Not Found)"},
  };
  auto client = longLivedClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("status {} body {}", c.status, c.body));
    // A planted fault keeps answering until it is cleared, so without this the previous row's
    // answer could still be in force.
    server_.clearFaults();
    // The empty method and path match whatever is sent, so one call serves the GET, POST and PUT
    // rows alike.
    server_.inject("", "", FakeMealie::Fault::answer(c.status, c.body));
    std::optional<Error> err;
    if (c.op == kLoad) {
      auto r = client->load(3);
      if (!r) err = r.error();
    } else if (c.op == kAdd) {
      auto r = client->addList("New");
      if (!r) err = r.error();
    } else {
      List list = newList("Kept");
      // newList leaves the identifier at -1. Setting 3 makes the save's 404 row name "list 3", as
      // the load rows do.
      list.id = 3;
      auto r = client->save(list);
      if (!r) err = r.error();
    }
    // Guards the dereferences below: an operation that succeeded would leave err empty.
    ASSERT_TRUE(err.has_value());
    if (c.message.ends_with("...")) {
      // Drops the three dots and compares the rest as a prefix, because the text after it comes
      // from the JSON parser. The length check that follows makes sure that such a reason is
      // really there.
      EXPECT_THAT(errorText(*err), StartsWith(c.message.substr(0, c.message.size() - 3)));
      EXPECT_GT(err->message().size(), c.message.size() - 3);
    } else {
      EXPECT_EQ(errorText(*err), c.message);
    }
    // The status travels in the error itself, apart from the text. The 401 rows need this, as
    // "Login error: " shows no number.
    EXPECT_EQ(httpStatusOf(*err), c.status);
  }
  // Server answers are errors, not transport failures: nothing is logged.
  EXPECT_TRUE(logLines().empty());
}

TEST_F(Mealie05ClientTest, RedirectsAreNotFollowed) {
  // The second server accepts the same token, so a client that followed the redirect would have
  // its request counted there, and the last check would catch it.
  FakeMealie elsewhere;
  elsewhere.addToken(kLongLived);
  auto redirect = FakeMealie::Fault::answer(307);
  redirect.headers.emplace_back("Location", elsewhere.url() + "/api/shopping-lists/1");
  server_.inject("GET", "/api/shopping-lists/1", redirect);
  auto client = longLivedClient();
  auto list = client->load(1);
  ASSERT_FALSE(list);
  // The message names the server address the redirect points to, for the
  // user to take instead.
  EXPECT_EQ(list.error().message(),
            "getting list content the server answered with a redirect (307) to " + elsewhere.url() +
                ": use that address as the server address");
  // One request here and none at the other server also means that the bearer token was not passed
  // on to an address the user never entered.
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// An empty List is a success, not an error: "null", "{}" and the identifier 40, under which
// nothing was stored, all give List{}. The scan in lists() depends on this, because it has to step
// over unused identifiers without stopping.
TEST_F(Mealie05ClientTest, LoadTreatsShortBodiesAsNoListAndRejectsBadJson) {
  auto client = longLivedClient();
  server_.putRawList(1, "null");
  server_.putRawList(2, "{}");
  for (int64_t id : {1, 2, 40}) {
    auto list = client->load(id);
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(*list, List{});
  }

  // A list with a bad value is that list's fault (the store sets a change
  // of it aside); a body that is no list at all is the answer's.
  server_.putRawList(3, R"({"name":"Bad","id":"3"})");
  // Well-formed JSON of the wrong shape: an array can't be tied to a list, so this error has no
  // UnreadableList detail.
  server_.putRawList(4, "[1,2]");
  struct Case {
    int64_t id;
    const char* message;
    bool unreadableList;
  };
  for (const Case& c : {Case{3, "list 3 from the server can't be read: ", true},
                        Case{4, "unmarshalling list parsing the server response ", false}}) {
    auto list = client->load(c.id);
    ASSERT_FALSE(list);
    EXPECT_THAT(list.error().message(), StartsWith(c.message));
    EXPECT_EQ(detailOf<UnreadableList>(list.error()) != nullptr, c.unreadableList) << c.id;
    // The failure lies in the body, so no HTTP status is attached that a caller could take for the
    // server's refusal.
    EXPECT_EQ(httpStatusOf(list.error()), std::nullopt);
  }
}

TEST_F(Mealie05ClientTest, OversizedBodyIsAnError) {
  auto client = longLivedClient();
  // Valid JSON that is 11 bytes over the limit: 9 for the opening {"name":" and 2 for the closing
  // "} around kMaxResponseBytes letters. Only its size can make the load fail.
  std::string huge = R"({"name":")" + std::string(kMaxResponseBytes, 'x') + R"("})";
  server_.putRawList(1, huge);
  auto list = client->load(1);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "getting list content response too large");
  // The client still works afterwards.
  server_.putRawList(1, R"({"name":"Small"})");
  auto again = client->load(1);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->name, "Small");
}

// --- Lists: probing identifiers.

TEST_F(Mealie05ClientTest, ListsProbesUntilNineIdentifiersPastTheLastListOverOneConnection) {
  // The scan starts at 0 and ends nine identifiers after the last list found. List 2 moves that
  // end to 2 + 9 = 11, so the list at 15 is out of reach and must be missing from the result.
  List a = newList("A"), b = newList("B"), far = newList("Far");
  a.id = 1;
  b.id = 2;
  far.id = 15;
  for (const auto& l : {a, b, far}) server_.putList(l);
  auto client = longLivedClient();

  auto lists = client->lists();
  ASSERT_TRUE(lists) << lists.error().message();
  ASSERT_EQ(lists->size(), 2u);
  EXPECT_EQ((*lists)[0], a);
  EXPECT_EQ((*lists)[1], b);
  std::vector<std::string> paths;
  for (const auto& r : server_.requests()) paths.push_back(r.method + " " + r.path);
  std::vector<std::string> expected;
  // Twelve requests, 0 to 11. Comparing the whole sequence also proves that they go out in
  // ascending order and that none is repeated.
  for (int id = 0; id <= 11; ++id)
    expected.push_back("GET /api/shopping-lists/" + std::to_string(id));
  EXPECT_EQ(paths, expected);
  // All twelve probes share one kept-alive connection; a new one for each identifier would show up
  // here as twelve.
  EXPECT_EQ(server_.connectionCount(), 1u);
}

TEST_F(Mealie05ClientTest, ListsSkipsEmptyNamesAndStopsAtTheFirstError) {
  List a = newList("A"), unnamed = newList("");
  a.id = 1;
  // Had the unnamed list counted, the scan would have run to 3 + 9 = 12 and made 13 requests. With
  // list 1 as the last one it ends at 10.
  unnamed.id = 3;
  server_.putList(a);
  server_.putList(unnamed);
  auto client = longLivedClient();

  auto lists = client->lists();
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->size(), 1u);
  EXPECT_EQ(server_.requestCount(), 11u);  // 0 to 10: the unnamed list did not extend the scan

  // Starts the count afresh, so that the total below covers the second scan alone.
  server_.clearRequests();
  server_.inject("GET", "/api/shopping-lists/1", FakeMealie::Fault::answer(404));
  lists = client->lists();
  ASSERT_FALSE(lists);
  EXPECT_EQ(lists.error().message(),
            "getting list content the server has no list 1 (404 Not Found)");
  EXPECT_EQ(httpStatusOf(lists.error()), 404);
  // Identifier 0 is answered as empty, 1 fails, and the scan ends there. The caller gets the error
  // and no partial result.
  EXPECT_EQ(server_.requestCount(), 2u);
}

// --- Adding and saving.

TEST_F(Mealie05ClientTest, AddListSendsTheNewListAndAdoptsTheServersId) {
  // With 4 taken the fake hands out 5, which differs from the -1 that is sent, so the check on the
  // id proves that it was read from the answer.
  List existing = newList("Existing");
  existing.id = 4;
  server_.putList(existing);
  auto client = longLivedClient();

  auto added = client->addList("Weekly <shop>");
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->name, "Weekly <shop>");
  EXPECT_EQ(added->id, 5);

  auto posts = server_.requestsTo("/api/shopping-lists");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  // The exact bytes matter: angle brackets are escaped, empty items are written as [] and not
  // null, and -1 stands for a list that has no identifier yet.
  EXPECT_EQ(posts[0].body, R"({"name":"Weekly \u003cshop\u003e","group":"","items":[],"id":-1})");
  // No header of the client's own besides Authorization.
  for (const char* name : {"Content-Type", "Accept", "Expect", "User-Agent"}) {
    EXPECT_EQ(posts[0].header(name), std::nullopt) << name;
  }
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer " + kLongLived);
}

// The name is checked before anything is sent. A list without a name would be skipped by lists(),
// so it could not be found again there.
TEST_F(Mealie05ClientTest, AddListWithEmptyNameSendsNothing) {
  auto client = longLivedClient();
  auto added = client->addList("");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "list names must be non-empty");
  EXPECT_EQ(server_.requestCount(), 0u);
}

// The status is 200, so the request itself counts as answered and the error comes from reading the
// body, with a different opening than the status errors of addList.
TEST_F(Mealie05ClientTest, AddListRejectsAnAnswerThatIsNotAList) {
  auto client = longLivedClient();
  server_.inject("POST", "/api/shopping-lists",
                 FakeMealie::Fault::answer(200, R"({"id":"seven"})"));
  auto added = client->addList("Shop");
  ASSERT_FALSE(added);
  EXPECT_THAT(
      added.error().message(),
      StartsWith("extracting the list from the server response; parsing the server response "));
}

TEST_F(Mealie05ClientTest, SavePutsTheWholeListUnderItsId) {
  auto client = longLivedClient();
  List list = newList("Party");
  list.id = 7;
  list.group = "home";
  list.items = {{"", "2 cups flour", 1, false}, {"t", "milk", 2, true}};
  ASSERT_TRUE(client->save(list));

  auto puts = server_.requestsTo("/api/shopping-lists/7");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  // A save replaces the list as a whole: the body is the full JSON, with both items and the group,
  // and not just what changed.
  EXPECT_EQ(puts[0].body, toJson(list));
  EXPECT_EQ(puts[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(puts[0].header("Expect"), std::nullopt);
  EXPECT_EQ(server_.getList(7), list);

  // The identifier goes into the URL as it is, sign included.
  ASSERT_TRUE(client->save(newList("Unsent")));
  EXPECT_EQ(server_.requests().back().path, "/api/shopping-lists/-1");
}

TEST_F(Mealie05ClientTest, ServerUrlIsUsedAsGiven) {
  // The address is joined to "/api/..." without trimming, so a trailing slash doubles and reaches
  // the server as "//api/...".
  auto client = *signInMealie05({.serverUrl = server_.url() + "/", .password = kLongLived});
  (void)client->load(3);
  EXPECT_EQ(server_.requests().at(0).path, "//api/shopping-lists/3");

  // A password sign-in sends its token request at once, so the doubled slash already fails here.
  // The long-lived client above was created without sending anything.
  EXPECT_FALSE(
      signIn({.serverUrl = server_.url() + "/", .username = "alice", .password = kPassword}));
  EXPECT_EQ(server_.requests().back().path, "//api/auth/token");
}

TEST_F(Mealie05ClientTest, UnparsableUrlIsReturnedWithoutALogLine) {
  // Creating a client with a long-lived token does not look at the address, so the dereference is
  // fine and the error appears on the first load.
  auto client = *signInMealie05({.serverUrl = "no scheme here", .password = kLongLived});
  auto list = client->load(1);
  ASSERT_FALSE(list);
  EXPECT_THAT(list.error().message(),
              StartsWith("getting list content parse \"no scheme here/api/"));
  EXPECT_TRUE(logLines().empty());
}

// --- Transport failures.

TEST_F(Mealie05ClientTest, RefusedConnectionIsOneAttemptAndOneLogLine) {
  std::string url = "http://127.0.0.1:" + std::to_string(closedPort());
  auto client = *signInMealie05({.serverUrl = url, .password = kLongLived});
  auto list = client->load(2);
  ASSERT_FALSE(list);
  auto lines = logTexts();
  ASSERT_EQ(lines.size(), 1u);
  std::string inner = "GET \"" + url + "/api/shopping-lists/2\": ";
  EXPECT_THAT(lines[0], StartsWith("executing request: " + inner));
  // 19 is the length of "executing request: ". Behind their own openings, the log line and the
  // returned error must hold the same text.
  EXPECT_EQ(errorText(list.error()), "getting list content " + lines[0].substr(19));
  EXPECT_EQ(httpStatusOf(list.error()), std::nullopt);
}

TEST_F(Mealie05ClientTest, HangingServerEndsAtTheDeadlineWithOneLogLine) {
  // The empty path makes every GET hang. The short deadline given to the client keeps the test
  // from waiting the default ten seconds.
  server_.inject("GET", "", FakeMealie::Fault::hanging());
  auto client = longLivedClient(std::chrono::milliseconds(300));
  auto list = client->load(1);
  ASSERT_FALSE(list);
  EXPECT_THAT(errorText(list.error()), StartsWith("getting list content GET \"" + server_.url()));
  EXPECT_EQ(httpStatusOf(list.error()), std::nullopt);
  auto lines = logTexts();
  ASSERT_EQ(lines.size(), 1u);
  // 21 is the length of "getting list content ", cut off to compare the shared part with the log
  // line.
  EXPECT_EQ(lines[0], "executing request: " + list.error().message().substr(21));
  // The retries after the deadline fail without reaching the server (at most
  // one more attempt if the first one ended a moment early).
  EXPECT_LE(server_.requestCount(), 2u);
  // The client has given up, but the fake still holds the request open, so it has to be let go
  // before the test ends.
  server_.releaseHangs();
}

TEST_F(Mealie05ClientTest, RequestDeadlineDefaultsToTenSeconds) {
  EXPECT_EQ(Mealie05Client::kRequestTimeout, std::chrono::seconds(10));
  // signIn wraps the REST client in the one that asks the server's version.
  EXPECT_NE(std::dynamic_pointer_cast<DetectingClient>(
                signIn({.serverUrl = server_.url(), .password = kLongLived}).value_or(nullptr)),
            nullptr);
  // The fixture passes kRequestTimeout explicitly, so this shows that the value given at sign-in
  // reaches the client.
  auto client = longLivedClient();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->requestTimeout(), std::chrono::seconds(10));
}

}  // namespace
}  // namespace cartly
