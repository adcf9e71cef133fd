// The current-Mealie client shared by several threads, as the loop and a
// window's Connect share it: reads and saves at once against the fake v2
// server, each saver ending with what it last saved on the server; and the
// server's path learnt by threads at once.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "net/mealie_api.h"
#include "net/sign_in.h"
#include "testing/fake_mealie.h"

namespace cartly {
namespace {

TEST(MealieClientStressTest, ReadersAndSaversAtOnce) {
  FakeMealie server(0, MealieApi::kV2);
  server.addToken("stress-token-0123456789");
  constexpr int kSavers = 3;
  constexpr int kRounds = 15;
  std::vector<std::string> ids;
  for (int l = 0; l < kSavers; ++l) {
    ids.push_back(server.addModernList("List " + std::to_string(l)));
    server.addModernItem(ids.back(), {{"note", "Milk"}});
    server.addModernItem(ids.back(), {{"note", "Bread"}});
  }
  auto client = *signIn({.serverUrl = server.url(), .password = "stress-token-0123456789"});
  ASSERT_TRUE(client->lists());

  std::atomic<int> failures{0};
  std::atomic<bool> saving{true};
  std::vector<std::thread> threads;
  for (int l = 0; l < kSavers; ++l) {
    threads.emplace_back([&, l] {
      const int64_t id = listIdFromUuid(ids[l]);
      for (int round = 0; round < kRounds; ++round) {
        auto list = client->load(id);
        if (!list || list->items.size() != 2) {
          ++failures;
          continue;
        }
        for (auto& item : list->items) item.checked = round % 2 == 0;
        if (!client->save(*list)) ++failures;
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (saving) {
        auto lists = client->lists();
        if (!lists || lists->size() != kSavers) ++failures;
      }
    });
  }
  for (int l = 0; l < kSavers; ++l) threads[l].join();
  saving = false;
  for (auto& t : threads)
    if (t.joinable()) t.join();

  EXPECT_EQ(failures, 0);
  for (const auto& id : ids) {
    auto list = server.modernList(id);
    ASSERT_TRUE(list);
    ASSERT_EQ((*list)["listItems"].size(), 2u);
    for (const auto& item : (*list)["listItems"]) {
      EXPECT_EQ(item["checked"], (kRounds - 1) % 2 == 0) << item.dump();
    }
  }
}

// A server whose version doesn't tell where it keeps its lists, read by
// several threads at once before any has learnt it: every read finds the
// lists wherever it started, and once the path is settled, every request
// goes to the one the server serves.
TEST(MealieClientStressTest, ThreadsLearnThePathTogether) {
  FakeMealie server(0, MealieApi::kV1);
  server.setAboutVersion("nightly");
  server.addToken("stress-token-0123456789");
  server.addModernList("Groceries");
  server.addModernList("Hardware");
  auto client = *signIn({.serverUrl = server.url(), .password = "stress-token-0123456789"});

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        auto lists = client->lists();
        if (!lists || lists->size() != 2) ++failures;
        if (!client->changedLists()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);

  server.clearRequests();
  ASSERT_TRUE(client->lists());
  auto changed = client->changedLists();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->has_value());
  ASSERT_FALSE(server.requests().empty());
  for (const auto& r : server.requests()) {
    EXPECT_TRUE(r.path.starts_with("/api/groups/shopping/")) << r.method << " " << r.path;
  }
}

}  // namespace
}  // namespace cartly
