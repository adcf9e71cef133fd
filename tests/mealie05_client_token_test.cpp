// Mealie05Client signing in and renewing its token against the fake Mealie server.
#include "mealie05_client_fixture.h"

namespace cartly {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Signs alice in as the program does; null when that fails.
std::shared_ptr<Client> signInAlice(const std::string& url) {
  return signIn({.serverUrl = url, .username = "alice", .password = kPassword}).value_or(nullptr);
}

// --- Sign-in.

TEST_F(Mealie05ClientTest, PasswordGrantSendsSortedFormWithEmptyBasicHeader) {
  auto client = signInAlice(server_.url());
  ASSERT_NE(client, nullptr);

  auto grants = server_.requestsTo("/api/auth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].method, "POST");
  // The fields are in alphabetical order and the values form-encoded: in the password the blank
  // becomes "+", "&" becomes "%26" and "=" becomes "%3D". Sent raw, the "&" would split the
  // password into two fields.
  EXPECT_EQ(grants[0].body,
            "grant_type=password&password=correct+horse%26battery%3Dstaple&username=alice");
  EXPECT_EQ(grants[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(grants[0].header("Authorization"), "Basic Og==");

  // Nothing is stored under 1, yet the load succeeds with an empty list. It is only here to show
  // which token the client sends after signing in.
  ASSERT_TRUE(client->load(1));
  auto loads = server_.requestsTo("/api/shopping-lists/1");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].header("Authorization"), "Bearer " + server_.issuedTokens().at(0));
  EXPECT_TRUE(logLines().empty());
}

TEST_F(Mealie05ClientTest, GrantRetriesWithoutBasicHeaderAndRemembersTheWorkingForm) {
  server_.setRejectBasic(true);
  ASSERT_NE(signInAlice(server_.url()), nullptr);
  auto grants = server_.requestsTo("/api/auth/token");
  // The first attempt carries the Basic header and is refused, the second leaves it out and
  // succeeds. The body is the same in both.
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].header("Authorization"), "Basic Og==");
  EXPECT_EQ(grants[1].header("Authorization"), std::nullopt);
  EXPECT_EQ(grants[0].body, grants[1].body);

  // The next client for the same token URL goes straight to the form that worked.
  server_.clearRequests();
  // The server still refuses the header, so a client that started with it would need two requests.
  // A single one shows that the working form is kept outside the client, for later sign-ins to
  // use.
  ASSERT_NE(signInAlice(server_.url()), nullptr);
  grants = server_.requestsTo("/api/auth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].header("Authorization"), std::nullopt);
}

TEST_F(Mealie05ClientTest, RefusedGrantSaysWhyWithoutTheToken) {
  // The wrong password contains the real one, so errorText would notice if the error repeated what
  // was typed.
  auto refused =
      signIn({.serverUrl = server_.url(), .username = "alice", .password = "wrong " + kPassword});
  ASSERT_FALSE(refused);
  // Both forms were tried; nothing is remembered.
  auto grants = server_.requestsTo("/api/auth/token");
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].header("Authorization"), "Basic Og==");
  EXPECT_EQ(grants[1].header("Authorization"), std::nullopt);
  EXPECT_EQ(errorText(refused.error()),
            "cannot fetch token: server answered 401: Unable to validate credentials");
  const auto* why = detailOf<SignInRefused>(refused.error());
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(why->status, 401);
  // The 401 is found only in the SignInRefused detail. httpStatusOf stays empty, so that a caller
  // can't mistake it for the answer to a list request.
  EXPECT_EQ(httpStatusOf(refused.error()), std::nullopt);
  EXPECT_THAT(logTexts(), ElementsAre());

  server_.clearRequests();
  EXPECT_NE(signInAlice(server_.url()), nullptr);
  // After a sign-in in which both forms failed, the next one starts with the Basic header again.
  EXPECT_EQ(server_.requestsTo("/api/auth/token").at(0).header("Authorization"), "Basic Og==");
}

TEST_F(Mealie05ClientTest, GrantAgainstNoServerFails) {
  std::string url = "http://127.0.0.1:" + std::to_string(closedPort());
  auto client = signIn({.serverUrl = url, .username = "alice", .password = kPassword});
  ASSERT_FALSE(client);
  EXPECT_THAT(errorText(client.error()),
              StartsWith("cannot fetch token: POST \"" + url + "/api/auth/token\": "));
  // The kind survives, the retry mark does not: a token request is not
  // repeated at once.
  const auto* why = detailOf<TransportFailure>(client.error());
  ASSERT_NE(why, nullptr);
  // The cause can still be read from the error although its text was wrapped in "cannot fetch
  // token".
  EXPECT_EQ(why->kind, TransportKind::kConnectionRefused);
  EXPECT_FALSE(isTemporary(client.error()));
}

TEST_F(Mealie05ClientTest, HangingTokenEndpointEndsAtTheTokenDeadline) {
  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging());
  // Token requests have a deadline of their own, apart from requestTimeout. With two attempts of
  // 200 ms each, the sign-in takes about 400 ms to fail.
  auto client = signInMealie05({.serverUrl = server_.url(),
                                .username = "alice",
                                .password = kPassword,
                                .tokenTimeout = std::chrono::milliseconds(200)});
  ASSERT_FALSE(client);
  // Both forms were tried, each under its own deadline.
  EXPECT_EQ(server_.requestsTo("/api/auth/token").size(), 2u);
  EXPECT_THAT(client.error().message(), StartsWith("cannot fetch token: POST \"" + server_.url()));
  ASSERT_NE(detailOf<TransportFailure>(client.error()), nullptr);
  EXPECT_EQ(detailOf<TransportFailure>(client.error())->kind, TransportKind::kTimeout);
  EXPECT_TRUE(server_.waitForRequestsTo("/api/auth/token", 2));
  server_.releaseHangs();
}

// The known types "bearer", "mac" and "basic" are matched without regard to case and sent in their
// usual spelling, so "bAsIc" becomes "Basic". An empty type counts as Bearer, and another one such
// as "Custom" is passed on unchanged. Two rows deliver the token form-encoded, which the client
// must read as well as JSON.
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
    // A fresh server for each row has its own token address and its own list of tokens, so at(0)
    // below is the token issued in this row.
    FakeMealie server;
    server.addUser("alice", kPassword);
    FakeMealie::TokenOptions options;
    options.type = c.type;
    options.formEncoded = c.formEncoded;
    server.setTokenOptions(options);
    auto client = signInAlice(server.url());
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
  // The list has no identifier yet, and the fake files it under 1, which is why the load below
  // asks for 1.
  server_.putList(newList("Groceries"));
  auto list = client->load(1);
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->name, "Groceries");
  EXPECT_TRUE(server_.requestsTo("/api/auth/token").empty());
  EXPECT_EQ(server_.requestsTo("/api/shopping-lists/1").at(0).header("Authorization"),
            "Bearer " + kLongLived);
}

TEST_F(Mealie05ClientTest, EmptyLongLivedTokenFailsEveryRequestBeforeSending) {
  // Without a user name the password field is taken as the long-lived token, here an empty one.
  // Sign-in still returns a client, and the failure waits for the first request.
  auto client = signInMealie05({.serverUrl = server_.url()}).value_or(nullptr);
  ASSERT_NE(client, nullptr);
  auto list = client->load(1);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(),
            "getting list content token expired and refresh token is not set");
  EXPECT_EQ(httpStatusOf(list.error()), std::nullopt);
  EXPECT_EQ(server_.requestCount(), 0u);
  // The failure is logged as a failed request although nothing was sent, and exactly once, so it
  // is not retried.
  EXPECT_THAT(logTexts(),
              ElementsAre("executing request: token expired and refresh token is not set"));
}

TEST_F(Mealie05ClientTest, RenewsTokenWhenLessThanTenSecondsRemain) {
  FakeMealie::TokenOptions options;
  // Five seconds is below the ten-second margin from the start, so each load renews the token
  // first and the test needs no waiting.
  options.expiresIn = 5;
  server_.setTokenOptions(options);
  auto client = signInAlice(server_.url());
  ASSERT_NE(client, nullptr);
  auto first = server_.issuedTokens();  // access, refresh
  ASSERT_EQ(first.size(), 2u);

  // The renewal answer carries no refresh token: the previous one stays.
  options.refreshToken = false;
  server_.setTokenOptions(options);
  ASSERT_TRUE(client->load(1));
  ASSERT_TRUE(client->load(2));

  auto grants = server_.requestsTo("/api/auth/token");
  // One password grant at sign-in and one renewal for each of the two loads.
  ASSERT_EQ(grants.size(), 3u);
  EXPECT_EQ(grants[1].body, "grant_type=refresh_token&refresh_token=" + first[1]);
  // The second renewal sends the refresh token from the sign-in again. Had the client replaced it
  // with the missing one from the first renewal, it would have nothing to send here.
  EXPECT_EQ(grants[2].body, grants[1].body);
  EXPECT_EQ(grants[1].header("Authorization"), "Basic Og==");
  auto issued = server_.issuedTokens();
  // The sign-in issued tokens 0 (access) and 1 (refresh). Each renewal adds only an access token,
  // so the first load carries token 2 and the second token 3.
  EXPECT_EQ(server_.requestsTo("/api/shopping-lists/1").at(0).header("Authorization"),
            "Bearer " + issued.at(2));
  EXPECT_EQ(server_.requestsTo("/api/shopping-lists/2").at(0).header("Authorization"),
            "Bearer " + issued.at(3));
}

// Covers both ways to need no renewal: an hour left, far above the ten-second margin, and an
// answer that names no expiry, which counts as a token that does not run out.
TEST_F(Mealie05ClientTest, TokenWithTimeLeftOrWithoutExpiryIsNotRenewed) {
  for (std::optional<int64_t> expiresIn :
       {std::optional<int64_t>(3600), std::optional<int64_t>()}) {
    FakeMealie server;
    server.addUser("alice", kPassword);
    FakeMealie::TokenOptions options;
    options.expiresIn = expiresIn;
    server.setTokenOptions(options);
    auto client = signInAlice(server.url());
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->load(1));
    ASSERT_TRUE(client->load(2));
    // The one token request is the sign-in itself; the two loads added none.
    EXPECT_EQ(server.requestsTo("/api/auth/token").size(), 1u);
  }
}

TEST_F(Mealie05ClientTest, FailedRenewalFailsTheRequestWithoutSendingIt) {
  FakeMealie::TokenOptions options;
  options.expiresIn = 5;
  // With five seconds left the token must be renewed, but there is nothing to renew it with. The
  // save therefore fails with the same words as a client that has an empty long-lived token.
  options.refreshToken = false;
  server_.setTokenOptions(options);
  auto client = signInAlice(server_.url());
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
  auto second = signInAlice(other.url());
  ASSERT_NE(second, nullptr);
  // Planted after the sign-in has gone through, so it is the renewal that gets the 401.
  other.inject("POST", "/api/auth/token",
               FakeMealie::Fault::answer(401, R"({"detail":"expired"})"));
  auto list = second->load(1);
  ASSERT_FALSE(list);
  EXPECT_EQ(errorText(list.error()),
            "getting list content cannot fetch token: server answered 401: expired");
  // A refused sign-in, not the list's answer: the store keeps the change.
  EXPECT_EQ(httpStatusOf(list.error()), std::nullopt);
  EXPECT_NE(detailOf<SignInRefused>(list.error()), nullptr);
  // The load was given up once the renewal failed, and was not sent with the old token, even
  // though that had seconds left.
  EXPECT_TRUE(other.requestsTo("/api/shopping-lists/1").empty());
}

// --- Answers and their errors.

}  // namespace
}  // namespace cartly
