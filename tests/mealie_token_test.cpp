// The tokens of a current Mealie against the fake: a v3 token of a few
// seconds outlived by requests from several threads, by the live poll and by
// a long synchronisation; a server without v3's refresh; a long-lived token
// kept; a refused password sent once, and never again in the background.
#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/sign_in.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_mealie.h"

namespace cartly {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::Each;

constexpr const char* kPassword = "correct horse";
// Long enough that a request never outlives the fifth of it that is left
// when the token is renewed, on a loaded machine too.
constexpr int64_t kLifetimeSeconds = 2;

std::vector<std::string> authorizations(const std::vector<FakeMealie::Request>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.header("Authorization").value_or(""));
  return out;
}

class MealieTokenTest : public ::testing::Test {
 protected:
  void start(MealieApi api, std::optional<int64_t> lifetime) {
    server_ = std::make_unique<FakeMealie>(0, api);
    server_->addUser("alice", kPassword);
    FakeMealie::TokenOptions options;
    options.refreshToken = false;
    options.expiresIn = lifetime;
    server_->setTokenOptions(options);
    server_->addModernList("Groceries");
  }

  Result<std::shared_ptr<Client>> signInAs(const std::string& user, const std::string& password) {
    return signIn({.serverUrl = server_->url(), .username = user, .password = password});
  }

  size_t tokenRequests() const { return server_->requestsTo("/api/auth/token").size(); }
  size_t refreshRequests() const { return server_->requestsTo("/api/auth/refresh").size(); }

  std::unique_ptr<FakeMealie> server_;
};

// Reads and polls from several threads until the token has been refreshed
// twice: every call succeeds, the password goes out once (the sign-in), and
// each refresh carries the token the one before it brought.
TEST_F(MealieTokenTest, ATokenRefreshedBeforeItRunsOutKeepsEveryThreadGoing) {
  start(MealieApi::kV3, kLifetimeSeconds);
  auto client = signInAs("alice", kPassword);
  ASSERT_TRUE(client) << client.error().message();
  ASSERT_TRUE((*client)->lists());

  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      while (!done) {
        bool ok = t == 0 ? bool((*client)->changedLists()) : bool((*client)->lists());
        if (!ok) ++failures;
      }
    });
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5 * kLifetimeSeconds);
  bool refreshedTwice = false;
  while (!refreshedTwice && Clock::now() < deadline) {
    refreshedTwice =
        server_->waitForRequestsTo("/api/auth/refresh", 2, std::chrono::milliseconds(100));
  }
  done = true;
  for (auto& t : threads) t.join();

  ASSERT_TRUE(refreshedTwice);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(tokenRequests(), 1u);
  const auto issued = server_->issuedTokens();
  const auto refreshes = server_->requestsTo("/api/auth/refresh");
  ASSERT_LE(refreshes.size() + 1, issued.size());
  for (size_t i = 0; i < refreshes.size(); ++i) {
    EXPECT_EQ(refreshes[i].method, "POST");
    EXPECT_EQ(refreshes[i].header("Authorization"), "Bearer " + issued[i]);
  }
}

// One synchronisation whose list read answers only after the token has run
// out: the change still lands, the token renewed by signing in again (a
// token that has run out can't be refreshed), never answered 401.
TEST_F(MealieTokenTest, ASynchronisationLongerThanTheTokenLands) {
  start(MealieApi::kV3, kLifetimeSeconds);
  auto client = signInAs("alice", kPassword);
  ASSERT_TRUE(client) << client.error().message();
  auto store = newStore(*client, newVolatileMemoryDb("test"));
  store->setOnline(true);
  ASSERT_TRUE(store->syncNow());
  auto lists = store->lists();
  ASSERT_EQ(lists.size(), 1u);
  List groceries = lists.begin()->second;
  groceries.items.push_back({"", "Tea", 0, false});
  ASSERT_TRUE(store->save(groceries));

  const std::string id = server_->modernLists().at(0)["id"];
  server_->inject("GET", "/api/households/shopping/lists/" + id,
                  FakeMealie::Fault::slowAnswer(std::chrono::seconds(kLifetimeSeconds) +
                                                std::chrono::milliseconds(300)),
                  1);
  Status synced = store->syncNow();
  ASSERT_TRUE(synced) << synced.error().message();
  store->bye();

  const auto items = (*server_->modernList(id))["listItems"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["note"], "Tea");
  EXPECT_EQ(tokenRequests(), 2u);
  EXPECT_EQ(refreshRequests(), 0u);
}

// A server without v3's refresh (v1 and v2 answer 405 to its POST) whose
// tokens run out all the same: the password renews them, and the refresh is
// asked once.
TEST_F(MealieTokenTest, WithoutARefreshThePasswordRenewsTheToken) {
  start(MealieApi::kV2, kLifetimeSeconds);
  auto client = signInAs("alice", kPassword);
  ASSERT_TRUE(client) << client.error().message();
  const auto deadline = Clock::now() + std::chrono::seconds(5 * kLifetimeSeconds);
  while (tokenRequests() < 3 && Clock::now() < deadline) {
    auto lists = (*client)->lists();
    ASSERT_TRUE(lists) << lists.error().message();
  }
  EXPECT_EQ(tokenRequests(), 3u);
  EXPECT_EQ(refreshRequests(), 1u);
}

TEST_F(MealieTokenTest, ALongLivedTokenIsKeptAsItIs) {
  start(MealieApi::kV3, kLifetimeSeconds);
  server_->addToken("long-lived-token-0123456789");
  auto client = signInAs("", "long-lived-token-0123456789");
  ASSERT_TRUE(client);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*client)->lists());
  EXPECT_EQ(tokenRequests(), 0u);
  EXPECT_EQ(refreshRequests(), 0u);
  EXPECT_THAT(authorizations(server_->requestsTo("/api/households/shopping/lists")),
              Each(std::string("Bearer long-lived-token-0123456789")));
}

// Mealie locks an account at its fifth refused password in a row: each
// refused sign-in costs one token request, so four mistakes leave the
// account open. The lock itself (v3's fake) is refused in one request too.
TEST_F(MealieTokenTest, ARefusedPasswordCostsOneTokenRequest) {
  for (MealieApi api : {MealieApi::kV1, MealieApi::kV2, MealieApi::kV3}) {
    SCOPED_TRACE(static_cast<int>(api));
    start(api, std::nullopt);
    for (size_t attempt = 1; attempt <= 4; ++attempt) {
      auto refused = signInAs("alice", "wrong horse");
      ASSERT_FALSE(refused);
      const auto* why = detailOf<SignInRefused>(refused.error());
      ASSERT_NE(why, nullptr) << refused.error().message();
      EXPECT_EQ(why->status, 401);
      EXPECT_EQ(tokenRequests(), attempt);
    }
    EXPECT_THAT(authorizations(server_->requestsTo("/api/auth/token")),
                Each(std::string("Basic Og==")));
    ASSERT_TRUE(signInAs("alice", kPassword));
  }

  // The fake's lock: five in a row, then even the right password.
  for (int attempt = 0; attempt < 5; ++attempt) ASSERT_FALSE(signInAs("alice", "wrong horse"));
  server_->clearRequests();
  auto locked = signInAs("alice", kPassword);
  ASSERT_FALSE(locked);
  ASSERT_NE(detailOf<SignInRefused>(locked.error()), nullptr);
  EXPECT_EQ(detailOf<SignInRefused>(locked.error())->status, 423);
  EXPECT_EQ(locked.error().message(),
            "cannot fetch token: server answered 423: User is locked out");
  EXPECT_EQ(tokenRequests(), 1u);
}

// The password changed on the server while signed in: the renewal that
// needs it sends it once, and from then on every request fails at once with
// the refusal, whether the token runs out (v3) or the server stops taking it
// (a 401).
TEST_F(MealieTokenTest, APasswordRefusedInTheBackgroundIsNotSentAgain) {
  struct Case {
    MealieApi api;
    std::optional<int64_t> lifetime;
  } cases[] = {{MealieApi::kV3, kLifetimeSeconds}, {MealieApi::kV2, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.api));
    start(c.api, c.lifetime);
    auto client = signInAs("alice", kPassword);
    ASSERT_TRUE(client);
    ASSERT_TRUE((*client)->lists());
    server_->addUser("alice", "changed horse");
    if (c.lifetime) {
      server_->inject("POST", "/api/auth/refresh", FakeMealie::Fault::answer(401));
    } else {
      server_->inject("GET", "/api/households/shopping/lists", FakeMealie::Fault::answer(401));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5 * kLifetimeSeconds);
    Result<std::vector<List>> lists = (*client)->lists();
    while (lists && Clock::now() < deadline) lists = (*client)->lists();
    ASSERT_FALSE(lists);
    const auto* why = detailOf<SignInRefused>(lists.error());
    ASSERT_NE(why, nullptr) << lists.error().message();
    EXPECT_EQ(why->status, 401);
    EXPECT_EQ(httpStatusOf(lists.error()), std::nullopt);
    EXPECT_EQ(tokenRequests(), 2u);

    for (int i = 0; i < 3; ++i) EXPECT_FALSE((*client)->lists());
    EXPECT_EQ(tokenRequests(), 2u);
    EXPECT_LE(refreshRequests(), 1u);
  }
}

}  // namespace
}  // namespace cartly
