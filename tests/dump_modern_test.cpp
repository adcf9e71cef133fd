// The command-line dump end to end against current Mealie servers (the fake
// in its v1 and v2 modes): the built program prints their lists as it prints
// a 0.5 server's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lists/lists.h"
#include "net/mealie_api.h"
#include "test_process.h"
#include "testing/fake_mealie.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class DumpModernTest : public ::testing::TestWithParam<MealieApi> {
 protected:
  void SetUp() override {
    work_ = root_ / "work";
    fs::create_directory(work_);
    server_.addUser("alice", "secret");

    std::string dairy = server_.addLabel("Dairy");
    std::string cup = server_.addUnit("cup", "cups");
    std::string flour = server_.addFood("flour");
    groceries_ = server_.addModernList("Groceries");
    server_.addModernItem(groceries_, {{"note", "Bread"}});
    server_.addModernItem(groceries_,
                          {{"quantity", 2}, {"unitId", cup}, {"foodId", flour}, {"isFood", true}});
    server_.addModernItem(
        groceries_, {{"note", "Milk"}, {"quantity", 2}, {"labelId", dairy}, {"checked", true}});
    empty_ = server_.addModernList("Empty");
  }
  testprocess::Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {CARTLY_BINARY, "-T", "3600000", "-s", server_.url(), "-u", "alice",
                               "-p", "secret"});
    auto result = testprocess::run(std::move(args), work_, root_, std::chrono::seconds(60));
    EXPECT_TRUE(result.exited) << "the dump did not end";
    return result;
  }

  FakeMealie server_{0, GetParam()};
  std::string groceries_, empty_;
  testing::TempDir tmp_{"dump-modern-"};
  fs::path root_ = tmp_.path();
  fs::path work_;
};

TEST_P(DumpModernTest, ListsItemsAndOneList) {
  auto all = run({"-n"});
  ASSERT_EQ(all.status, 0) << all.err;
  List groceries = newList("Groceries");
  groceries.id = listIdFromUuid(groceries_);
  groceries.items = {
      {"", "Bread", 1, false}, {"", "2 cups flour", 2, false}, {"Dairy", "2 Milk", 2, true}};
  sortItems(groceries);
  List empty = newList("Empty");
  empty.id = listIdFromUuid(empty_);
  EXPECT_THAT(lines(all.out), UnorderedElementsAre(formatList(groceries), formatList(empty)));

  const std::string base =
      GetParam() == MealieApi::kV1 ? "/api/groups/shopping" : "/api/households/shopping";
  for (const auto& r : server_.requests()) {
    EXPECT_TRUE(r.path == "/api/auth/token" || r.path == "/api/app/about" ||
                r.path.starts_with(base))
        << r.path;
  }

  auto one = run({"-l", "Groceries"});
  ASSERT_EQ(one.status, 0) << one.err;
  std::string expected;
  for (const auto& item : groceries.items) {
    expected += (item.checked ? "\u2611 " : "\u2610 ") + item.text + "\n";
  }
  EXPECT_EQ(one.out, expected);
}

TEST_P(DumpModernTest, EveryListOfOneNameIsPrintedOldestFirst) {
  std::string second = server_.addModernList("Groceries");
  server_.addModernItem(second, {{"note", "Eggs"}});

  auto all = run({"-n"});
  ASSERT_EQ(all.status, 0) << all.err;
  auto printed = lines(all.out);
  ASSERT_EQ(printed.size(), 3u) << all.out;
  EXPECT_THAT(printed[0], ::testing::StartsWith("{Empty "));
  EXPECT_THAT(printed[1], ::testing::HasSubstr("Bread"));  // the first Groceries
  EXPECT_EQ(printed[2],
            "{Groceries  [{ Eggs 1 false}] " + std::to_string(listIdFromUuid(second)) + "}");

  auto one = run({"-l", "Groceries"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_THAT(lines(one.out),
              ElementsAre("\u2610 Bread", "\u2610 2 cups flour", "\u2611 2 Milk", "\u2610 Eggs"));
  EXPECT_THAT(one.err, ::testing::HasSubstr("2 lists are named Groceries"));

  auto single = run({"-l", "Empty"});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_THAT(single.err, ::testing::Not(::testing::HasSubstr("lists are named")));
}

INSTANTIATE_TEST_SUITE_P(Versions, DumpModernTest,
                         ::testing::Values(MealieApi::kV1, MealieApi::kV2), [](const auto& info) {
                           return info.param == MealieApi::kV1 ? "V1" : "V2";
                         });

}  // namespace
}  // namespace cartly
