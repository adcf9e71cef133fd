// Several threads sharing one Mealie05Client (and signing in at once) against the
// fake Mealie server. Also run under ThreadSanitizer.
#include "net/sign_in.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fake_mealie.h"

namespace cartly {
namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 15;

TEST(Mealie05ClientStressTest, ThreadsShareOneClientWhileTheTokenIsRenewedOnEveryRequest) {
  FakeMealie server;
  server.addUser("alice", "stress-password");
  // Less than ten seconds to live: every request renews the token first, so
  // renewals and requests race for the token lock all the time.
  FakeMealie::TokenOptions options;
  options.expiresIn = 5;
  server.setTokenOptions(options);
  auto client =
      signIn({.serverUrl = server.url(), .username = "alice", .password = "stress-password"})
          .value_or(nullptr);
  ASSERT_NE(client, nullptr);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto added = client->addList("list " + std::to_string(t));
      if (!added) {
        ++failures;
        return;
      }
      List list = *added;
      for (int round = 0; round < kRounds; ++round) {
        list.items.push_back({"", "item " + std::to_string(round), round, round % 2 == 0});
        if (!client->save(list)) ++failures;
        auto loaded = client->load(list.id);
        if (!loaded || *loaded != list) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);

  auto lists = client->lists();
  ASSERT_TRUE(lists) << lists.error().message();
  ASSERT_EQ(lists->size(), static_cast<size_t>(kThreads));
  for (const auto& l : *lists) EXPECT_EQ(l.items.size(), static_cast<size_t>(kRounds));
}

TEST(Mealie05ClientStressTest, ConcurrentSignInsAgainstOneTokenUrl) {
  FakeMealie server;
  server.addUser("alice", "stress-password");
  server.setRejectBasic(true);
  std::atomic<int> signedIn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      if (signIn({.serverUrl = server.url(), .username = "alice", .password = "stress-password"}))
        ++signedIn;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(signedIn.load(), kThreads);
  // Once the working form is known, a sign-in takes one request.
  size_t before = server.requestsTo("/api/auth/token").size();
  ASSERT_TRUE(
      signIn({.serverUrl = server.url(), .username = "alice", .password = "stress-password"}));
  EXPECT_EQ(server.requestsTo("/api/auth/token").size(), before + 1);
}

}  // namespace
}  // namespace cartly
