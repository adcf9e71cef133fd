// The command line against a real Mealie: lists and items made through
// Mealie's own API, as its users make them, come out of -n and -l whole; the
// requests of a first and a later run; and the sign-ins the server refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "lists/lists.h"
#include "net/mealie_api.h"
#include "net/sign_in.h"
#include "real_mealie.h"
#include "test_process.h"
#include "testing/temp_dir.h"

namespace cartly::realmealie {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The list as the dump shows it: each item's display, its label, its
// quantity and whether it is ticked, as the server holds them, in Mealie's
// order (open items by position, then ticked ones by position).
List shown(const json& list) {
  List out = newList(list["name"].get<std::string>());
  out.id = listIdFromUuid(list["id"].get<std::string>());
  std::vector<std::pair<double, Item>> open, ticked;
  for (const auto& item : list["listItems"]) {
    Item i;
    i.text = item.value("display", "");
    if (i.text.empty()) i.text = item.value("note", "");
    i.quantity = std::llround(item.value("quantity", 0.0));
    i.checked = item.value("checked", false);
    if (item.contains("label") && item["label"].is_object())
      i.title = item["label"].value("name", "");
    (i.checked ? ticked : open).emplace_back(item.value("position", 0.0), std::move(i));
  }
  for (auto* group : {&open, &ticked}) {
    std::stable_sort(group->begin(), group->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, item] : *group) out.items.push_back(std::move(item));
  }
  return out;
}

// The lines -l prints for `list`.
std::vector<std::string> itemLines(const List& list) {
  std::vector<std::string> out;
  for (const Item& item : list.items)
    out.push_back((item.checked ? "\u2611 " : "\u2610 ") + item.text);
  return out;
}

// The request's method and path, without its query.
std::vector<std::string> paths(const std::vector<std::string>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.substr(0, r.find('?')));
  return out;
}

class RealMealieCli : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_REAL_MEALIE();
    fs::create_directory(work_);
  }

  testprocess::Outcome run(std::vector<std::string> args, const std::string& user,
                           const std::string& password) {
    args.insert(args.begin(),
                {CARTLY_BINARY, "-T", "3600000", "-s", server().url, "-u", user, "-p", password});
    auto result = testprocess::run(std::move(args), work_, tmp_.path(), std::chrono::seconds(120));
    EXPECT_TRUE(result.exited) << "the command line did not end";
    return result;
  }
  testprocess::Outcome run(std::vector<std::string> args) {
    return run(std::move(args), server().user, server().password);
  }

  Api api_;
  testing::TempDir tmp_{"real-mealie-cli-"};
  fs::path work_ = tmp_.path() / "work";
};

TEST_F(RealMealieCli, PrintsListsAndItemsMadeInMealie) {
  const std::string pantry = api_.createList(uniqueName("Pantry"));
  const std::string cups = api_.unit("cup", "cups");
  api_.addItems(
      pantry,
      {
          {{"note", "Bread"}},
          {{"quantity", 2}, {"unitId", cups}, {"foodId", api_.food("flour")}, {"isFood", true}},
          {{"quantity", 1.75}, {"unitId", cups}, {"foodId", api_.food("sugar")}, {"isFood", true}},
          {{"quantity", 0.5}, {"note", "lemon"}},
          {{"note", "Milk"}, {"quantity", 2}, {"labelId", api_.label("Dairy")}},
          {{"note", "Eggs"}, {"quantity", 12}, {"checked", true}},
      });
  const std::string big = api_.createList(uniqueName("Big"));
  std::vector<json> many;
  for (int i = 1; i <= 120; ++i) many.push_back({{"note", "Item " + std::to_string(i)}});
  api_.addItems(big, many);
  const std::string odd = api_.createList(uniqueName("Odds/Ends Äpfel ✓"));
  api_.addItems(odd, {{{"note", "Crème fraîche"}}, {{"note", "Zwiebeln"}, {"checked", true}}});

  RequestLog cold;
  auto all = run({"-n"});
  const auto coldRequests = cold.since();
  ASSERT_EQ(all.status, 0) << all.err;
  for (const auto& id : {pantry, big, odd}) {
    List expected = shown(api_.list(id));
    EXPECT_THAT(lines(all.out), Contains(formatList(expected))) << expected.name;
  }
  EXPECT_EQ(shown(api_.list(big)).items.size(), 120u);

  // The first run signs in, asks which Mealie this is, reads the list
  // summaries and then every item in one query.
  const std::string base = server().shoppingBase();
  std::vector<std::string> expected{"POST /api/auth/token", "GET /api/app/about"};
  if (server().develop) expected.push_back("GET /api/households/shopping/lists");  // 404
  expected.push_back("GET " + base + "/lists");
  expected.push_back("GET " + base + "/items");
  EXPECT_THAT(paths(coldRequests), ElementsAreArray(expected))
      << ::testing::PrintToString(coldRequests);

  // A later run, with nothing changed on the server, asks the same.
  RequestLog warm;
  auto again = run({"-n"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(paths(warm.since()), ElementsAreArray(expected));
  EXPECT_EQ(again.out, all.out);

  for (const auto& id : {pantry, odd}) {
    List expectedList = shown(api_.list(id));
    auto one = run({"-l", expectedList.name});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_THAT(lines(one.out), ElementsAreArray(itemLines(expectedList))) << expectedList.name;
  }
}

TEST_F(RealMealieCli, EveryListOfOneNameIsPrintedOldestFirst) {
  const std::string name = uniqueName("Twins");
  const std::string older = api_.createList(name);
  api_.addItems(older, {{{"note", "Bread"}}, {{"note", "Jam"}, {"checked", true}}});
  const std::string newer = api_.createList(name);
  api_.addItems(newer, {{{"note", "Eggs"}}});

  auto all = run({"-n"});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto printed = lines(all.out);
  auto at = [&](const std::string& id) {
    return std::ranges::find(printed, formatList(shown(api_.list(id)))) - printed.begin();
  };
  ASSERT_LT(at(older), static_cast<long>(printed.size())) << all.out;
  ASSERT_LT(at(newer), static_cast<long>(printed.size())) << all.out;
  EXPECT_EQ(at(newer), at(older) + 1);

  auto one = run({"-l", name});
  ASSERT_EQ(one.status, 0) << one.err;
  std::vector<std::string> expected = itemLines(shown(api_.list(older)));
  for (auto& line : itemLines(shown(api_.list(newer)))) expected.push_back(line);
  EXPECT_THAT(lines(one.out), ElementsAreArray(expected));
  EXPECT_THAT(one.err, ::testing::HasSubstr("2 lists are named " + name));
}

// A list filled from recipes, with store sections and ticked items among
// open ones: -l prints it in Mealie's order (open items by position, then
// ticked ones by position, no sections), and the client reads the names of
// the recipes each item is for and the list's label order.
TEST_F(RealMealieCli, RecipesAndStoreSectionsOfAListFilledFromRecipes) {
  const std::string name = uniqueName("Baking");
  const std::string id = api_.createList(name);
  const std::string produce = api_.label("Produce"), bakery = api_.label("Bakery");
  api_.addItems(id, {{{"note", "Apples"}, {"labelId", produce}, {"position", 5}},
                     {{"note", "Yeast"}, {"checked", true}, {"position", 1}},
                     {{"note", "Rolls"}, {"labelId", bakery}, {"position", 3}},
                     {{"note", "Salt"}, {"checked", true}, {"position", 0}}});
  api_.addRecipeToList(id, uniqueName("Pancakes"), {"eggs", "flour"});
  const std::string waffles = uniqueName("Waffles");
  api_.addRecipeToList(id, waffles, {"flour"});

  const json list = api_.list(id);
  auto one = run({"-l", name});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_THAT(lines(one.out), ElementsAreArray(itemLines(shown(list))));

  auto client =
      signIn({.serverUrl = server().url, .username = server().user, .password = server().password});
  ASSERT_TRUE(client) << client.error().message();
  auto lists = (*client)->lists();
  ASSERT_TRUE(lists) << lists.error().message();
  auto read =
      std::find_if(lists->begin(), lists->end(), [&](const List& l) { return l.name == name; });
  ASSERT_NE(read, lists->end());
  std::vector<std::pair<double, std::string>> settings;
  for (const auto& setting : list["labelSettings"]) {
    settings.emplace_back(setting["position"].get<double>(), setting["labelId"]);
  }
  std::stable_sort(settings.begin(), settings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> labelOrder;
  for (const auto& setting : settings) labelOrder.push_back(setting.second);
  ASSERT_TRUE(read->details);
  EXPECT_EQ(read->details->labelOrder, labelOrder);
  EXPECT_THAT(labelOrder, Contains(produce));

  std::map<std::string, std::vector<std::string>> recipes;
  std::map<std::string, std::string> recipeNames;
  for (const auto& ref : list["recipeReferences"]) {
    recipeNames[ref["recipeId"]] = ref["recipe"]["name"];
  }
  for (const auto& item : list["listItems"]) {
    std::vector<std::string>& names = recipes[item["note"]];
    for (const auto& ref : item["recipeReferences"]) names.push_back(recipeNames[ref["recipeId"]]);
  }
  ASSERT_EQ(recipes["flour"].size(), 2u);  // both recipes, merged into one item
  EXPECT_THAT(recipes["flour"], Contains(waffles));
  for (const Item& item : read->items) {
    EXPECT_EQ(item.details->recipes, recipes[item.details->note]) << item.text;
  }
}

// Mealie locks the account at its fifth refused password in a row: each
// run with a wrong one costs one token request (the question of which
// Mealie this is tells that the empty Basic header was not why), so two
// runs are two failures, never four. The right password starts the count
// again, as each later test's sign-in does.
TEST_F(RealMealieCli, WrongPasswordIsRefusedBeforeAnyListIsRead) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    RequestLog log;
    auto refused = run({"-n"}, server().user, "not the password");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "failure to authenticate against server\n");
    EXPECT_THAT(refused.err, ::testing::HasSubstr("server answered 401: Unauthorized"));
    EXPECT_THAT(refused.err, Not(::testing::HasSubstr("not the password")));
    EXPECT_THAT(paths(log.since()),
                ElementsAreArray({"POST /api/auth/token", "GET /api/app/about"}));
    EXPECT_FALSE(fs::exists(work_ / "cartly-db"));
  }
}

// A long-lived token works in place of the password until it is revoked or
// has expired; then the synchronisation fails and says why, and the run shows
// the stored copy, as after any failed synchronisation.
TEST_F(RealMealieCli, RevokedAndExpiredTokens) {
  const std::string name = uniqueName("Tokens");
  const std::string id = api_.createList(name);
  api_.addItems(id, {{{"note", "Tea"}}});
  auto token = api_.createLongToken(uniqueName("cli"));

  auto first = run({"-l", name}, "", token.token);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "\u2610 Tea\n");

  api_.deleteLongToken(token.id);
  const std::string expired = api_.expiredToken();
  ASSERT_FALSE(expired.empty());
  for (const std::string& bad : {token.token, expired}) {
    auto refused = run({"-l", name}, "", bad);
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(refused.out, "\u2610 Tea\n");
    EXPECT_THAT(refused.err, ::testing::HasSubstr("401")) << refused.err;
    EXPECT_THAT(refused.err, Not(::testing::HasSubstr(bad)));
  }
}

}  // namespace
}  // namespace cartly::realmealie
