// The current Mealie API's wire forms: list ids derived from UUIDs, items as
// the engine sees them, the item operations a save turns into, and what an
// about answer says of the server.
#include "net/mealie_api.h"

#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/detecting_client.h"

namespace cartly {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(ListIdTest, StablePositiveBelowTwoToTheFiftyThirdAndBlindToCaseAndDashes) {
  // Fixed values: the IDs are stored in every user's databases, so they must
  // never change from one release to the next.
  EXPECT_EQ(listIdFromUuid("5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11"),
            listIdFromUuid("5F0BA8A45B5E4D679B061C2F2F9A3E11"));
  const int64_t pinned = listIdFromUuid("00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(pinned, listIdFromUuid("00000000000000000000000000000000"));
  EXPECT_EQ(pinned, 775557759252870);

  std::mt19937_64 rng(42);
  std::set<int64_t> seen;
  for (int i = 0; i < 20000; ++i) {
    std::string uuid = fmt::format("{:016x}{:016x}", rng(), rng());
    int64_t id = listIdFromUuid(uuid);
    ASSERT_GE(id, 1);
    ASSERT_LE(id, kMaxDerivedId);
    EXPECT_EQ(static_cast<int64_t>(static_cast<double>(id)), id);  // survives a double
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 20000u);
}

TEST(ListIdTest, TwoListsWithOneIdAreAnErrorNamingBoth) {
  ListSummary a{"aaaaaaaa-0000-0000-0000-000000000001", "Groceries", "", 42};
  ListSummary b{"bbbbbbbb-0000-0000-0000-000000000002", "Party", "", 42};
  ListSummary c{"cccccccc-0000-0000-0000-000000000003", "Hardware", "", 43};
  EXPECT_TRUE(checkDistinctIds({a, c}));
  Status st = checkDistinctIds({a, c, b});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("Groceries"));
  EXPECT_THAT(st.error().message(), HasSubstr("Party"));
}

TEST(UuidTest, OnlyUuidTextsPass) {
  for (std::string_view ok :
       {"5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11", "5f0ba8a45b5e4d679b061c2f2f9a3e11"}) {
    EXPECT_TRUE(isUuid(ok)) << ok;
  }
  for (std::string_view bad :
       {"", "1", "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e1", "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11-",
        "../../admin", "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e1?",
        "-5f0ba8a45b5e4d679b061c2f2f9a3e11"}) {
    EXPECT_FALSE(isUuid(bad)) << bad;
  }
}

TEST(ItemFormTest, DisplayQuantityLabelAndCheckedAsTheEngineSeesThem) {
  struct Case {
    json item;
    Item want;
  } cases[] = {
      {{{"note", "Bread"}, {"display", "Bread"}, {"quantity", 1.0}}, {"", "Bread", 1, false}},
      {{{"note", "Milk"},
        {"display", "2 Milk"},
        {"quantity", 2.0},
        {"checked", true},
        {"label", {{"name", "Dairy"}, {"color", "#fff"}}}},
       {"Dairy", "2 Milk", 2, true}},
      {{{"note", "only a note"}, {"display", ""}, {"quantity", 0.4}},
       {"", "only a note", 0, false}},
      {{{"display", "1.5 cups flour"}, {"quantity", 1.5}, {"label", nullptr}},
       {"", "1.5 cups flour", 2, false}},
      {{{"display", "huge"}, {"quantity", 1e300}}, {"", "huge", kMaxDerivedId, false}},
      {{{"display", "odd types"}, {"quantity", "3"}, {"checked", "yes"}},
       {"", "odd types", 0, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(toItem(c.item), c.want) << c.item.dump();
}

json serverItem(std::string id, std::string text, bool checked, int position) {
  return {{"id", std::move(id)}, {"note", text},         {"display", text},
          {"checked", checked},  {"position", position}, {"quantity", 1.0}};
}

constexpr const char* kList = "11111111-1111-1111-1111-111111111111";
std::string idN(int n) {
  return fmt::format("{:08d}-0000-0000-0000-000000000000", n);
}

TEST(ItemPlanTest, OnlyWhatChangedIsSent) {
  json food = serverItem(idN(1), "2 cups flour", false, 0);
  food["foodId"] = idN(90);
  food["food"] = {{"id", idN(90)}, {"name", "flour"}};
  food["unitId"] = idN(91);
  food["labelId"] = idN(92);
  food["recipeReferences"] = json::array({{{"recipeId", idN(93)}, {"recipeQuantity", 2}}});
  food["extras"] = {{"k", "v"}};
  std::vector<json> current = {food, serverItem(idN(2), "Milk", false, 1),
                               serverItem(idN(3), "Eggs", true, 2),
                               serverItem(idN(4), "Milk", true, 3)};

  // Tick the food item, keep Milk as it is, drop Eggs, add Bread; the ticked
  // Milk stays ticked.
  ItemPlan plan = planItems(kList, current,
                            {{"", "2 cups flour", 2, true},
                             {"", "Milk", 1, false},
                             {"", "Milk", 1, true},
                             {"", "Bread", 0, false}});
  ASSERT_EQ(plan.updates.size(), 1u);
  json expected = food;
  expected["checked"] = true;
  EXPECT_EQ(plan.updates[0], expected);  // the whole item, only "checked" changed
  ASSERT_EQ(plan.creates.size(), 1u);
  EXPECT_EQ(plan.creates[0], (json{{"shoppingListId", kList},
                                   {"note", "Bread"},
                                   {"display", "Bread"},
                                   {"quantity", 1},
                                   {"isFood", false},
                                   {"disableAmount", true},
                                   {"checked", false},
                                   {"position", 4}}));
  EXPECT_THAT(plan.deletes, ElementsAre(idN(3)));
}

TEST(ItemPlanTest, DuplicatesAndNothingToDo) {
  std::vector<json> current = {serverItem(idN(1), "Milk", true, 0),
                               serverItem(idN(2), "Milk", false, 1)};
  // Same items in another order and state pairing: nothing to send.
  EXPECT_TRUE(planItems(kList, current, {{"", "Milk", 1, false}, {"", "Milk", 1, true}}).empty());
  // One Milk fewer: the one whose state no target matched goes.
  ItemPlan fewer = planItems(kList, current, {{"", "Milk", 1, false}});
  EXPECT_THAT(fewer.updates, IsEmpty());
  EXPECT_THAT(fewer.deletes, ElementsAre(idN(1)));
  // An item without a usable id is never addressed.
  std::vector<json> odd = {serverItem("not-an-id", "Ghost", false, 0)};
  ItemPlan ghost = planItems(kList, odd, {{"", "Ghost", 1, true}});
  EXPECT_TRUE(ghost.empty());
  EXPECT_TRUE(planItems(kList, odd, {}).deletes.empty());
}

TEST(PageTest, SummariesAndItemsAreReadAsTheEngineSeesThem) {
  auto summaries = parseSummaryPage(R"({"page":1,"per_page":-1,"total":2,"total_pages":3,
    "items":[{"id":"5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11","name":"Groceries","groupId":"x",
              "extras":{"id":"not this"},"labelSettings":[{"id":"nor this"}],
              "updatedAt":"2026-12-16T08:00:00"},
             {"id":"6f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11","name":null,"updateAt":"v1 stamp"}],
    "next":null,"previous":null})");
  ASSERT_TRUE(summaries) << summaries.error().message();
  EXPECT_EQ(summaries->totalPages, 3);
  ASSERT_EQ(summaries->summaries.size(), 2u);
  EXPECT_EQ(summaries->summaries[0].name, "Groceries");
  EXPECT_EQ(summaries->summaries[0].updatedAt, "2026-12-16T08:00:00");
  EXPECT_EQ(summaries->summaries[0].id, listIdFromUuid("5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11"));
  EXPECT_EQ(summaries->summaries[1].name, "");
  EXPECT_EQ(summaries->summaries[1].updatedAt, "v1 stamp");

  auto items = parseItemPage(R"({"page":1,"total_pages":1,"items":[
    {"id":"a","shoppingListId":"L1","position":2,"display":"2 Milk","note":"Milk","quantity":2.0,
     "checked":true,"label":{"name":"Dairy","color":"#fff"},"food":{"name":"not a label"}},
    {"shoppingListId":"L2","position":"odd","display":"","note":"Bread","quantity":null,
     "checked":"yes","label":null}]})");
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->items.size(), 2u);
  EXPECT_EQ(items->items[0].listId, "L1");
  EXPECT_EQ(items->items[0].position, 2);
  EXPECT_EQ(items->items[0].item, (Item{"Dairy", "2 Milk", 2, true}));
  EXPECT_EQ(items->items[1].item, (Item{"", "Bread", 0, false}));

  for (std::string_view bad : {"", "[]", R"({"page":1})", R"({"items":{}})", R"({"items":[1]})",
                               R"({"items":[{"id":"../../x","name":"A"}]})", "{\"items\":["}) {
    EXPECT_FALSE(parseSummaryPage(bad)) << bad;
  }
  EXPECT_FALSE(parseItemPage(R"({"items":[1]})"));
}

TEST(ServerKindTest, AboutAnswersChooseTheProtocol) {
  struct Case {
    int status;
    std::string body;
    ServerKind::Api api;
    bool mayBeGroups;
    bool stamps;
  } cases[] = {
      {404, R"({"detail":"Not Found"})", ServerKind::kOriginal, false, true},
      {200, R"({"version":"v2.0.0","production":true})", ServerKind::kHouseholds, false, true},
      {200, R"({"version":"v3.4.1"})", ServerKind::kHouseholds, false, true},
      {200, R"({"version":"v1.12.0"})", ServerKind::kGroups, false, true},
      {200, R"({"version":"v1.7.0"})", ServerKind::kGroups, false, false},
      {200, R"({"version":"nightly"})", ServerKind::kHouseholds, true, true},
      {200, R"({"version":"develop"})", ServerKind::kHouseholds, true, true},
      {200, R"({"version":"v0.5.4"})", ServerKind::kOriginal, false, true},
      {200, R"({"version":2})", ServerKind::kOriginal, false, true},
      {200, "<html>a router's page</html>", ServerKind::kOriginal, false, true},
      {200, "null", ServerKind::kOriginal, false, true},
      {401, R"({"version":"v2.0.0"})", ServerKind::kOriginal, false, true},
  };
  for (const auto& c : cases) {
    ServerKind k = serverKindOf(c.status, c.body);
    EXPECT_EQ(k.api, c.api) << c.body;
    EXPECT_EQ(k.mayBeGroups, c.mayBeGroups) << c.body;
    EXPECT_EQ(k.stampsCoverItems, c.stamps) << c.body;
  }
}

TEST(ServerKindTest, TheVersionIsKeptPrintableAndShort) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":"v2.8.0"})", "v2.8.0"},
      {R"({"version":"nightly"})", "nightly"},
      {R"({"version":"v2\n\u001b[31mred"})", "v2[31mred"},
      {R"({"version":")" + std::string(100, '9') + R"("})", std::string(64, '9')},
      {R"({"detail":"Not Found"})", ""},
  };
  for (const auto& [body, version] : cases) {
    EXPECT_EQ(serverKindOf(200, body).version, version) << body;
  }
}

}  // namespace
}  // namespace cartly
