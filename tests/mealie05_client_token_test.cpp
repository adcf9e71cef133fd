// Mealie05Client signing in and renewing its token against the fake Mealie server.
#include "mealie05_client_fixture.h"

namespace cartly {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// --- Sign-in.

TEST_F(Mealie05ClientTest, PasswordGrantSendsSortedFormWithEmptyBasicHeader) {
  auto client = NewClient(server_.url(), "alice", kPassword);
  ASSERT_NE(client, nullptr);

  auto grants = server_.requestsTo("/api/auth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].method, "POST");
  EXPECT_EQ(grants[0].body,
            "grant_type=password&password=correct+horse%26battery%3Dstaple&username=alice");
  EXPECT_EQ(grants[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(grants[0].header("Authorization"), "Basic Og==");

  ASSERT_TRUE(client->load(1));
  auto loads = server_.requestsTo("/api/shopping-lists/1");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].header("Authorization"), "Bearer " + server_.issuedTokens().at(0));
  EXPECT_TRUE(logLines().empty());
}

TEST_F(Mealie05ClientTest, GrantRetriesWithoutBasicHeaderAndRemembersTheWorkingForm) {
  server_.setRejectBasic(true);
  ASSERT_NE(NewClient(server_.url(), "alice", kPassword), nullptr);
  auto grants = server_.requestsTo("/api/auth/token");
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].header("Authorization"), "Basic Og==");
  EXPECT_EQ(grants[1].header("Authorization"), std::nullopt);
  EXPECT_EQ(grants[0].body, grants[1].body);

  // The next client for the same token URL goes straight to the form that worked.
  server_.clearRequests();
  ASSERT_NE(NewClient(server_.url(), "alice", kPassword), nullptr);
  grants = server_.requestsTo("/api/auth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].header("Authorization"), std::nullopt);
}

TEST_F(Mealie05ClientTest, RefusedGrantGivesNullAndLogsOneLineWithoutTheToken) {
  EXPECT_EQ(NewClient(server_.url(), "alice", "wrong " + kPassword), nullptr);
  // Both forms were tried; nothing is remembered.
  auto grants = server_.requestsTo("/api/auth/token");
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].header("Authorization"), "Basic Og==");
  EXPECT_EQ(grants[1].header("Authorization"), std::nullopt);
  EXPECT_THAT(logTexts(), ElementsAre("token fetch: cannot fetch token: server answered 401: "
                                      "Unable to validate credentials, <nil>"));

  server_.clearRequests();
  EXPECT_NE(NewClient(server_.url(), "alice", kPassword), nullptr);
  EXPECT_EQ(server_.requestsTo("/api/auth/token").at(0).header("Authorization"), "Basic Og==");
}

TEST_F(Mealie05ClientTest, GrantAgainstNoServerGivesNull) {
  std::string url = "http://127.0.0.1:" + std::to_string(closedPort());
  EXPECT_EQ(NewClient(url, "alice", kPassword), nullptr);
  auto lines = logTexts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0],
              StartsWith("token fetch: cannot fetch token: POST \"" + url + "/api/auth/token\": "));
  EXPECT_THAT(lines[0], ::testing::EndsWith(", <nil>"));
}

TEST_F(Mealie05ClientTest, HangingTokenEndpointEndsAtTheTokenDeadline) {
  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging());
  Mealie05ClientOptions options;
  options.tokenTimeout = std::chrono::milliseconds(200);
  EXPECT_EQ(newMealie05Client(server_.url(), "alice", kPassword, options), nullptr);
  // Both forms were tried, each under its own deadline.
  EXPECT_EQ(server_.requestsTo("/api/auth/token").size(), 2u);
  auto lines = logTexts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("token fetch: cannot fetch token: POST \"" + server_.url()));
  EXPECT_TRUE(server_.waitForRequestsTo("/api/auth/token", 2));
  server_.releaseHangs();
}

TEST_F(Mealie05ClientTest, TokenTypeMapsToAuthorizationScheme) {
  struct Case {
    std::string type;
    bool formEncoded;
    std::string scheme;
  } cases[] = {
      {"bearer", false, "Bearer"}, {"BEARER", true, "Bearer"}, {"", false, "Bearer"},
      {"MAC", false, "MAC"},       {"mac", true, "MAC"},       {"bAsIc", false, "Basic"},
      {"Custom", false, "Custom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("token_type \"" + c.type + "\"" + (c.formEncoded ? " form-encoded" : ""));
    FakeMealie server;
    server.addUser("alice", kPassword);
    FakeMealie::TokenOptions options;
    options.type = c.type;
    options.formEncoded = c.formEncoded;
    server.setTokenOptions(options);
    auto client = NewClient(server.url(), "alice", kPassword);
    ASSERT_NE(client, nullptr);
    (void)client->load(0);
    auto loads = server.requestsTo("/api/shopping-lists/0");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].header("Authorization"), c.scheme + " " + server.issuedTokens().at(0));
  }
}

TEST_F(Mealie05ClientTest, LongLivedTokenIsSentAsBearerWithoutAGrant) {
  auto client = longLivedClient();
  ASSERT_NE(client, nullptr);
  server_.putList(newList("Groceries"));
  auto list = client->load(1);
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->name, "Groceries");
  EXPECT_TRUE(server_.requestsTo("/api/auth/token").empty());
  EXPECT_EQ(server_.requestsTo("/api/shopping-lists/1").at(0).header("Authorization"),
            "Bearer " + kLongLived);
}

TEST_F(Mealie05ClientTest, EmptyLongLivedTokenFailsEveryRequestBeforeSending) {
  auto client = newMealie05Client(server_.url(), "", "");
  ASSERT_NE(client, nullptr);
  auto list = client->load(1);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(),
            "getting list content token expired and refresh token is not set");
  EXPECT_EQ(httpStatusOf(list.error()), std::nullopt);
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_THAT(logTexts(),
              ElementsAre("executing request: token expired and refresh token is not set"));
}

TEST_F(Mealie05ClientTest, RenewsTokenWhenLessThanTenSecondsRemain) {
  FakeMealie::TokenOptions options;
  options.expiresIn = 5;
  server_.setTokenOptions(options);
  auto client = NewClient(server_.url(), "alice", kPassword);
  ASSERT_NE(client, nullptr);
  auto first = server_.issuedTokens();  // access, refresh
  ASSERT_EQ(first.size(), 2u);

  // The renewal answer carries no refresh token: the previous one stays.
  options.refreshToken = false;
  server_.setTokenOptions(options);
  ASSERT_TRUE(client->load(1));
  ASSERT_TRUE(client->load(2));

  auto grants = server_.requestsTo("/api/auth/token");
  ASSERT_EQ(grants.size(), 3u);
  EXPECT_EQ(grants[1].body, "grant_type=refresh_token&refresh_token=" + first[1]);
  EXPECT_EQ(grants[2].body, grants[1].body);
  EXPECT_EQ(grants[1].header("Authorization"), "Basic Og==");
  auto issued = server_.issuedTokens();
  EXPECT_EQ(server_.requestsTo("/api/shopping-lists/1").at(0).header("Authorization"),
            "Bearer " + issued.at(2));
  EXPECT_EQ(server_.requestsTo("/api/shopping-lists/2").at(0).header("Authorization"),
            "Bearer " + issued.at(3));
}

TEST_F(Mealie05ClientTest, TokenWithTimeLeftOrWithoutExpiryIsNotRenewed) {
  for (std::optional<int64_t> expiresIn :
       {std::optional<int64_t>(3600), std::optional<int64_t>()}) {
    FakeMealie server;
    server.addUser("alice", kPassword);
    FakeMealie::TokenOptions options;
    options.expiresIn = expiresIn;
    server.setTokenOptions(options);
    auto client = NewClient(server.url(), "alice", kPassword);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->load(1));
    ASSERT_TRUE(client->load(2));
    EXPECT_EQ(server.requestsTo("/api/auth/token").size(), 1u);
  }
}

TEST_F(Mealie05ClientTest, FailedRenewalFailsTheRequestWithoutSendingIt) {
  FakeMealie::TokenOptions options;
  options.expiresIn = 5;
  options.refreshToken = false;
  server_.setTokenOptions(options);
  auto client = NewClient(server_.url(), "alice", kPassword);
  ASSERT_NE(client, nullptr);
  auto saved = client->save(newList("x"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(errorText(saved.error()),
            "submitting to server: token expired and refresh token is not set");
  EXPECT_THAT(logTexts(),
              ElementsAre("executing request: token expired and refresh token is not set"));

  // A refused renewal: the server no longer knows the refresh token.
  FakeMealie other;
  other.addUser("alice", kPassword);
  options.refreshToken = true;
  other.setTokenOptions(options);
  auto second = NewClient(other.url(), "alice", kPassword);
  ASSERT_NE(second, nullptr);
  other.inject("POST", "/api/auth/token",
               FakeMealie::Fault::answer(401, R"({"detail":"expired"})"));
  auto list = second->load(1);
  ASSERT_FALSE(list);
  EXPECT_EQ(errorText(list.error()),
            "getting list content cannot fetch token: server answered 401: expired");
  EXPECT_EQ(httpStatusOf(list.error()), std::nullopt);
  EXPECT_TRUE(other.requestsTo("/api/shopping-lists/1").empty());
}

// --- Answers and their errors.

}  // namespace
}  // namespace cartly
