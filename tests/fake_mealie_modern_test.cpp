// The fake Mealie server in its current-Mealie modes, over real HTTP: the
// paths of each version, login, paging and filters, and the item rules a
// client has to live with (full replacement, merging, deletes by quantity).
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "testing/fake_mealie.h"

namespace cartly {
namespace {

using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kToken = "long-lived";
constexpr const char* kItems = "/api/households/shopping/items";
constexpr const char* kLists = "/api/households/shopping/lists";

struct Reply {
  int status = 0;
  Json body;
};

Reply call(const FakeMealie& server, const std::string& method, const std::string& path,
           const Json& body = nullptr, bool auth = true) {
  httplib::Client client(server.url());
  httplib::Headers headers;
  if (auth) headers.emplace("Authorization", std::string("Bearer ") + kToken);
  std::string text = body.is_null() ? "" : body.dump();
  httplib::Result r = method == "GET"    ? client.Get(path, headers)
                      : method == "POST" ? client.Post(path, headers, text, "application/json")
                      : method == "PUT"  ? client.Put(path, headers, text, "application/json")
                                         : client.Delete(path, headers);
  if (!r) return {};
  Reply reply{r->status, nullptr};
  if (!r->body.empty()) reply.body = Json::parse(r->body, nullptr, false);
  return reply;
}

std::vector<std::string> notes(const Json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["note"].get<std::string>());
  return out;
}

class ModernFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.addToken(kToken);
    list_ = server_.addModernList("Groceries");
  }

  Json items() const { return server_.modernList(list_).value()["listItems"]; }

  FakeMealie server_{0, MealieApi::kV2};
  std::string list_;
};

TEST(ModernFakeModes, EachVersionAnswersOnlyItsOwnPaths) {
  struct Case {
    MealieApi api;
    int about;  // status of GET /api/app/about
    std::string version;
    int households, groups, old;  // statuses of the lists path of each protocol
  } cases[] = {
      {MealieApi::k05, 404, "", 404, 404, 200},
      {MealieApi::kV1, 200, "v1.12.0", 404, 200, 404},
      {MealieApi::kV2, 200, "v2.0.0", 200, 404, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.api));
    FakeMealie server(0, c.api);
    server.addToken(kToken);
    Reply about = call(server, "GET", "/api/app/about", nullptr, false);
    EXPECT_EQ(about.status, c.about);
    if (c.about == 200) {
      EXPECT_EQ(about.body["version"], c.version);
      EXPECT_EQ(about.body["production"], true);
    }
    EXPECT_EQ(call(server, "GET", "/api/households/shopping/lists").status, c.households);
    EXPECT_EQ(call(server, "GET", "/api/groups/shopping/lists").status, c.groups);
    EXPECT_EQ(call(server, "GET", "/api/shopping-lists/1").status, c.old);
  }
}

TEST(ModernFakeModes, AboutCarriesExactlyTheRealKeys) {
  const Json common = {
      {"production", true},          {"demoStatus", false},   {"allowSignup", false},
      {"defaultGroupSlug", nullptr}, {"enableOidc", false},   {"oidcRedirect", false},
      {"oidcProviderName", "OAuth"}, {"enableOpenai", false}, {"enableOpenaiImageServices", false}};
  Json v1 = common, v2 = common;
  v1["version"] = "v1.12.0";
  v2["version"] = "v2.0.0";
  v2["defaultHouseholdSlug"] = nullptr;
  FakeMealie server1(0, MealieApi::kV1), server2(0, MealieApi::kV2);
  EXPECT_EQ(call(server1, "GET", "/api/app/about", nullptr, false).body, v1);
  EXPECT_EQ(call(server2, "GET", "/api/app/about", nullptr, false).body, v2);

  // A v1 server built from source says "develop" and still serves the
  // group paths.
  server1.setAboutVersion("develop");
  server1.addToken(kToken);
  v1["version"] = "develop";
  EXPECT_EQ(call(server1, "GET", "/api/app/about", nullptr, false).body, v1);
  EXPECT_EQ(call(server1, "GET", "/api/groups/shopping/lists").status, 200);
  EXPECT_EQ(call(server1, "GET", "/api/households/shopping/lists").status, 404);
}

TEST(ModernFakeModes, V1ListsHaveNoHouseholdAndSayUpdateAt) {
  FakeMealie server(0, MealieApi::kV1);
  server.addToken(kToken);
  std::string id = server.addModernList("Groceries");
  Reply got = call(server, "GET", "/api/groups/shopping/lists/" + id);
  ASSERT_EQ(got.status, 200);
  EXPECT_FALSE(got.body.contains("householdId"));
  EXPECT_FALSE(got.body.contains("updatedAt"));
  EXPECT_TRUE(got.body["updateAt"].is_string());
  // Its items have no group either, and say updateAt too.
  std::string item = server.addModernItem(id, {{"note", "Bread"}});
  Reply one = call(server, "GET", "/api/groups/shopping/items/" + item);
  ASSERT_EQ(one.status, 200);
  EXPECT_FALSE(one.body.contains("groupId"));
  EXPECT_FALSE(one.body.contains("householdId"));
  EXPECT_FALSE(one.body.contains("updatedAt"));
  EXPECT_TRUE(one.body["updateAt"].is_string());

  FakeMealie v2(0, MealieApi::kV2);
  v2.setAboutVersion(std::nullopt);
  EXPECT_EQ(call(v2, "GET", "/api/app/about", nullptr, false).status, 404);
  Json list = v2.modernList(v2.addModernList("Groceries")).value();
  EXPECT_TRUE(list["householdId"].is_string());
  EXPECT_TRUE(list["updatedAt"].is_string());
}

TEST_F(ModernFakeTest, LoginAuthAndUnknownPaths) {
  server_.addUser("alice", "secret");
  httplib::Client client(server_.url());
  auto token = client.Post("/api/auth/token", "username=alice&password=secret",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(token);
  ASSERT_EQ(token->status, 200);
  Json answer = Json::parse(token->body);
  EXPECT_EQ(answer["token_type"], "bearer");
  EXPECT_FALSE(answer.contains("refresh_token"));
  EXPECT_FALSE(answer.contains("expires_in"));
  auto lists = client.Get(
      kLists, {{"Authorization", "Bearer " + answer["access_token"].get<std::string>()}});
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->status, 200);

  Reply anonymous = call(server_, "GET", kLists, nullptr, false);
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(anonymous.body, Json({{"detail", "Could not validate credentials"}}));
  auto refused = client.Post("/api/auth/token", "username=alice&password=wrong",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(Json::parse(refused->body), Json({{"detail", "Unauthorized"}}));
  Reply unknown = call(server_, "GET", "/api/households/shopping/nothing");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, Json({{"detail", "Not Found"}}));
  EXPECT_EQ(call(server_, "GET", std::string(kLists) + "/" + "not-a-uuid").status, 422);
  EXPECT_EQ(call(server_, "GET", std::string(kLists) + "/" + "00000000-0000-4000-8000-000000000000")
                .status,
            404);
}

TEST_F(ModernFakeTest, ListsComePagedWithoutItemsNewestFirst) {
  server_.addModernItem(list_, {{"note", "Bread"}});
  server_.addModernList("Hardware store");
  server_.addModernList("Party");

  // perPage=-1 is one page of everything, and per_page says how many.
  Reply all = call(server_, "GET", std::string(kLists) + "?page=1&perPage=-1");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body["per_page"], 3);
  EXPECT_EQ(all.body["total"], 3);
  EXPECT_EQ(all.body["total_pages"], 1);
  EXPECT_TRUE(all.body["next"].is_null());
  std::vector<std::string> names;
  for (const auto& l : all.body["items"]) {
    names.push_back(l["name"]);
    EXPECT_FALSE(l.contains("listItems"));
  }
  EXPECT_THAT(names, ElementsAre("Party", "Hardware store", "Groceries"));

  Reply second = call(server_, "GET", std::string(kLists) + "?page=2&perPage=2");
  EXPECT_EQ(second.body["total_pages"], 2);
  ASSERT_EQ(second.body["items"].size(), 1u);
  EXPECT_EQ(second.body["items"][0]["name"], "Groceries");
  EXPECT_TRUE(second.body["next"].is_null());
  EXPECT_EQ(second.body["previous"],
            "/households/shopping/lists?page=1&perPage=2&orderBy=None&orderByNullPosition=None"
            "&orderDirection=desc&queryFilter=None&paginationSeed=None");

  // The log keeps the query apart, and faults match the path alone.
  auto logged = server_.requestsTo(kLists);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().query, "page=2&perPage=2");
  server_.inject("GET", kLists, FakeMealie::Fault::answer(503), 1);
  EXPECT_EQ(call(server_, "GET", std::string(kLists) + "?perPage=-1").status, 503);
}

TEST_F(ModernFakeTest, ListsCarryEveryLabelInTheirSettings) {
  std::string produce = server_.addLabel("Produce");
  std::string bakery = server_.addLabel("Bakery");
  std::string later = server_.addModernList("Later");
  std::string dairy = server_.addLabel("Dairy");
  auto labelIds = [&](const std::string& id) {
    std::vector<std::string> out;
    Json settings = server_.modernList(id).value()["labelSettings"];
    for (size_t i = 0; i < settings.size(); ++i) {
      EXPECT_EQ(settings[i]["position"], i);
      EXPECT_EQ(settings[i]["label"]["id"], settings[i]["labelId"]);
      out.push_back(settings[i]["labelId"]);
    }
    return out;
  };
  // A new list takes the labels by name; a new label goes last everywhere.
  EXPECT_THAT(labelIds(later), ElementsAre(bakery, produce, dairy));
  EXPECT_THAT(labelIds(list_), ElementsAre(produce, bakery, dairy));
}

TEST_F(ModernFakeTest, PagingEdgesAndOrder) {
  server_.addModernItem(list_, {{"note", "C"}, {"position", 2}});
  server_.addModernItem(list_, {{"note", "A"}, {"position", 0}});
  server_.addModernItem(list_, {{"note", "B"}, {"position", 1}});
  struct Case {
    std::string query;
    int page, perPage, totalPages;
    std::vector<std::string> notes;
  } cases[] = {
      {"", 1, 50, 1, {"B", "A", "C"}},
      {"perPage=0", 1, 0, 0, {}},
      {"page=0&perPage=2", 1, 2, 2, {"B", "A"}},
      {"page=-1&perPage=2", 2, 2, 2, {"C"}},
      {"orderBy=position&orderDirection=asc&perPage=-1", 1, 3, 1, {"A", "B", "C"}},
      {"orderBy=position&perPage=-1", 1, 3, 1, {"C", "B", "A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Reply r = call(server_, "GET", std::string(kItems) + "?" + c.query);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["page"], c.page);
    EXPECT_EQ(r.body["per_page"], c.perPage);
    EXPECT_EQ(r.body["total_pages"], c.totalPages);
    EXPECT_EQ(notes(r.body["items"]), c.notes);
  }
  // Mealie's item pages link to the lists' path.
  Reply first = call(server_, "GET",
                     std::string(kItems) + "?perPage=1&orderBy=position&orderDirection=asc" +
                         "&queryFilter=checked%3Dfalse");
  EXPECT_EQ(first.body["next"],
            "/households/shopping/lists?page=2&perPage=1&orderBy=position&orderByNullPosition=None"
            "&orderDirection=asc&queryFilter=checked%3Dfalse&paginationSeed=None");
  EXPECT_EQ(call(server_, "GET", std::string(kItems) + "?orderBy=colour").status, 400);
}

// Each row was read back from Mealie v2.0.0 and v1.12.0 (they agree) after
// creating the item through its API.
TEST_F(ModernFakeTest, DisplayFollowsMealiesRules) {
  std::string cup = server_.addUnitWith({{"name", "cup"},
                                         {"pluralName", "cups"},
                                         {"abbreviation", "c"},
                                         {"pluralAbbreviation", "cs"}});
  std::string tbsp = server_.addUnitWith({{"name", "tablespoon"},
                                          {"pluralName", "tablespoons"},
                                          {"abbreviation", "tbsp"},
                                          {"useAbbreviation", true}});
  std::string gram = server_.addUnitWith(
      {{"name", "gram"}, {"pluralName", "grams"}, {"abbreviation", "g"}, {"fraction", false}});
  std::string pinch = server_.addUnit("pinch");
  std::string flour = server_.addFood("flour");
  std::string egg = server_.addFood("egg", "eggs");
  struct Case {
    double quantity;
    std::string unit, food;
    Json isFood;  // null: not sent
    std::string note, display;
  } cases[] = {
      // Fractions, with or without a unit, in Unicode super- and subscripts.
      {1.75, cup, flour, true, "", "1 ³/₄ cups flour"},
      {0.5, "", "", true, "", "¹/₂"},
      {0.5, "", "", false, "salt", "¹/₂ salt"},
      {0.25, cup, flour, true, "", "¹/₄ cup flour"},
      {1.0 / 3, cup, flour, true, "", "¹/₃ cup flour"},
      {0.333, "", flour, true, "", "¹/₃ flour"},
      {0.125, cup, "", true, "", "¹/₈ cup"},
      {0.1, "", "", true, "", "¹/₁₀"},
      {2.6666, cup, egg, true, "", "2 ²/₃ cups eggs"},
      {33.3333333, "", egg, true, "", "33 ¹/₃ eggs"},
      {10.01, cup, "", true, "", "10 cups"},
      {0.0001, cup, flour, true, "", "0 cup flour"},
      {1.5, "", "", false, "Bread", "1 ¹/₂ Bread"},
      {2, "", "", false, "Bread", "2 Bread"},
      // A unit without fractions: at most three decimals.
      {0.5, gram, flour, true, "", "0.5 gram flour"},
      {1.0 / 3, gram, "", true, "", "0.333 gram"},
      {2.6666, gram, egg, true, "", "2.667 grams eggs"},
      {10.01, gram, "", true, "", "10.01 grams"},
      {1.5, gram, "", false, "sifted", "1.5 sifted"},
      {0.0001, gram, "", true, "", "0 gram"},
      // Plurals and abbreviations.
      {2, cup, egg, true, "", "2 cups eggs"},
      {1, cup, egg, true, "", "1 cup egg"},
      {0, cup, egg, true, "", "eggs"},
      {0, cup, flour, true, "sifted", "flour sifted"},
      {2, tbsp, flour, true, "", "2 tbsp flour"},
      {0.5, tbsp, "", true, "sifted", "¹/₂ tbsp sifted"},
      {2, pinch, "", true, "", "2 pinch"},
      // Without isFood, or with it false, only quantity and note show, and
      // not a quantity of 1.
      {1.75, cup, flour, nullptr, "", "1 ³/₄"},
      {2, cup, flour, false, "sifted", "2 sifted"},
      {1, cup, flour, false, "sifted", "sifted"},
      {1, "", "", nullptr, "", ""},
      {1, "", "", true, "", "1"},
      {0, "", "", false, "Bread", "Bread"},
      {1, "", "", false, "Screws ", "Screws"},
  };
  for (const auto& c : cases) {
    Json body = {{"shoppingListId", list_}, {"quantity", c.quantity}, {"note", c.note}};
    if (!c.unit.empty()) body["unitId"] = c.unit;
    if (!c.food.empty()) body["foodId"] = c.food;
    if (!c.isFood.is_null()) body["isFood"] = c.isFood;
    body["checked"] = true;  // no merging
    SCOPED_TRACE(body.dump());
    Reply got = call(server_, "POST", kItems, body);
    ASSERT_EQ(got.status, 201);
    const Json& item = got.body["createdItems"][0];
    EXPECT_EQ(item["display"], c.display);
    EXPECT_EQ(item["isFood"], c.isFood == true);
    EXPECT_EQ(item["disableAmount"], c.isFood != true);
  }
}

TEST_F(ModernFakeTest, ItemLabels) {
  std::string dairy = server_.addLabel("Dairy");
  std::string baking = server_.addLabel("Baking");
  std::string milk = server_.addFood("Milk", "", dairy);
  server_.addFood("flour", "", baking);
  // An item without a label of its own shows its food's.
  std::string milkItem = server_.addModernItem(list_, {{"foodId", milk}});
  server_.patchModernItem(milkItem, {{"labelId", nullptr}});
  Reply got = call(server_, "GET", std::string(kItems) + "/" + milkItem);
  EXPECT_EQ(got.body["label"]["name"], "Dairy");
  EXPECT_EQ(got.body["labelId"], dairy);
  EXPECT_EQ(got.body["food"]["name"], "Milk");

  // A new item without a label takes the one of the food its display names,
  // exactly or nearly; an item's own label stays.
  struct Case {
    Json item;
    Json label;
  } cases[] = {
      {{{"note", "Flour"}}, baking},
      {{{"note", "Flours"}}, baking},
      {{{"note", "Flour"}, {"labelId", dairy}}, dairy},
      {{{"note", "Bread"}}, nullptr},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.item.dump());
    c.item["shoppingListId"] = list_;
    c.item["checked"] = true;
    Reply r = call(server_, "POST", kItems, c.item);
    ASSERT_EQ(r.status, 201);
    EXPECT_EQ(r.body["createdItems"][0]["labelId"], c.label);
  }
}

TEST_F(ModernFakeTest, UpdateReplacesEveryField) {
  std::string dairy = server_.addLabel("Dairy");
  std::string id = server_.addModernItem(
      list_, {{"note", "Milk"},
              {"quantity", 3},
              {"labelId", dairy},
              {"position", 4},
              {"recipeReferences", {{{"recipeId", "11111111-1111-4111-8111-111111111111"}}}}});
  Reply put = call(server_, "PUT", kItems,
                   Json::array({{{"id", id}, {"shoppingListId", list_}, {"note", "Oat milk"}}}));
  ASSERT_EQ(put.status, 200);
  ASSERT_EQ(put.body["updatedItems"].size(), 1u);
  const Json& item = put.body["updatedItems"][0];
  EXPECT_EQ(item["note"], "Oat milk");
  EXPECT_EQ(item["quantity"], 1.0);
  EXPECT_TRUE(item["labelId"].is_null());
  EXPECT_TRUE(item["label"].is_null());
  EXPECT_EQ(item["position"], 0);
  EXPECT_THAT(item["recipeReferences"], IsEmpty());
  EXPECT_THAT(put.body["createdItems"], IsEmpty());
  EXPECT_THAT(put.body["deletedItems"], IsEmpty());
}

TEST_F(ModernFakeTest, CreatedItemsMergeIntoEqualUncheckedOnes) {
  struct Case {
    const char* name;
    Json existing, created;
    bool merged;
    double quantity;  // of the merged item
    std::string note, display;
  } cases[] = {
      {"same note",
       {{"note", "Screws"}, {"quantity", 3}},
       {{"note", "Screws"}},
       true,
       4,
       "Screws",
       "4 Screws"},
      {"other note", {{"note", "Screws"}}, {{"note", "Nails"}}, false, 0, "", ""},
      {"other case", {{"note", "Screws"}}, {{"note", "screws"}}, false, 0, "", ""},
      {"trailing space", {{"note", "Screws"}}, {{"note", "Screws "}}, false, 0, "", ""},
      {"checked", {{"note", "Screws"}, {"checked", true}}, {{"note", "Screws"}}, false, 0, "", ""},
      {"new one checked",
       {{"note", "Screws"}},
       {{"note", "Screws"}, {"checked", true}},
       false,
       0,
       "",
       ""},
      {"label and isFood differ",
       {{"note", "Screws"}},
       {{"note", "Screws"}, {"labelId", "LABEL"}, {"isFood", true}},
       true,
       2,
       "Screws",
       "2 Screws"},
      {"quantity 0",
       {{"note", "Screws"}},
       {{"note", "Screws"}, {"quantity", 0}},
       true,
       1,
       "Screws",
       "Screws"},
      {"unit differs",
       {{"note", "Screws"}},
       {{"note", "Screws"}, {"unitId", "UNIT"}},
       false,
       0,
       "",
       ""},
      {"same food, other notes",
       {{"foodId", "FOOD"}, {"isFood", true}, {"note", "a"}},
       {{"foodId", "FOOD"}, {"isFood", true}, {"note", "b"}},
       true,
       2,
       "a | b",
       "2 nail a | b"},
      {"same food, a note already there",
       {{"foodId", "FOOD"}, {"isFood", true}, {"note", "a | b"}},
       {{"foodId", "FOOD"}, {"isFood", true}, {"note", "a"}},
       true,
       2,
       "a | b",
       "2 nail a | b"},
      {"same food, no note",
       {{"foodId", "FOOD"}, {"isFood", true}, {"note", "a"}},
       {{"foodId", "FOOD"}, {"isFood", true}},
       true,
       2,
       "a",
       "2 nail a"},
      {"same food, other unit",
       {{"foodId", "FOOD"}, {"unitId", "UNIT"}},
       {{"foodId", "FOOD"}},
       false,
       0,
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.resetModern();
    list_ = server_.addModernList("Groceries");
    std::map<std::string, std::string> ids = {{"FOOD", server_.addFood("nail")},
                                              {"UNIT", server_.addUnit("box")},
                                              {"LABEL", server_.addLabel("Hardware")}};
    Json existing = c.existing, created = c.created;
    for (Json* j : {&existing, &created}) {
      for (const char* key : {"foodId", "unitId", "labelId"}) {
        if (j->contains(key)) (*j)[key] = ids[(*j)[key].get<std::string>()];
      }
    }
    std::string id = server_.addModernItem(list_, existing);
    created["shoppingListId"] = list_;
    created["id"] = "11111111-2222-4333-8444-555555555555";  // dropped when merged
    Reply r = call(server_, "POST", kItems, created);
    ASSERT_EQ(r.status, 201);
    if (c.merged) {
      EXPECT_THAT(r.body["createdItems"], IsEmpty());
      ASSERT_EQ(r.body["updatedItems"].size(), 1u);
      const Json& item = r.body["updatedItems"][0];
      EXPECT_EQ(item["id"], id);
      EXPECT_EQ(item["quantity"], c.quantity);
      EXPECT_EQ(item["note"], c.note);
      EXPECT_EQ(item["display"], c.display);
      EXPECT_TRUE(item["labelId"].is_null());  // the older item's fields win
      EXPECT_EQ(items().size(), 1u);
    } else {
      ASSERT_EQ(r.body["createdItems"].size(), 1u);
      EXPECT_EQ(r.body["createdItems"][0]["id"], created["id"]);
      EXPECT_THAT(r.body["updatedItems"], IsEmpty());
      EXPECT_EQ(items().size(), 2u);
    }
  }
}

TEST_F(ModernFakeTest, EqualItemsOfOneRequestFoldFirst) {
  const std::string cake = "11111111-1111-4111-8111-111111111111";
  const std::string pie = "22222222-2222-4222-8222-222222222222";
  auto ref = [](const std::string& recipe, double quantity) {
    return Json::array({{{"recipeId", recipe}, {"recipeQuantity", quantity}}});
  };
  Reply r = call(server_, "POST", std::string(kItems) + "/create-bulk",
                 Json::array({{{"shoppingListId", list_},
                               {"note", "Oil"},
                               {"position", 7},
                               {"extras", {{"x", "1"}}},
                               {"recipeReferences", ref(cake, 1)}},
                              {{"shoppingListId", list_},
                               {"note", "Oil"},
                               {"quantity", 5},
                               {"position", 9},
                               {"extras", {{"x", "2"}, {"y", "3"}}},
                               {"recipeReferences", ref(pie, 1)}},
                              {{"shoppingListId", list_}, {"note", "Salt"}}}));
  ASSERT_EQ(r.status, 201);
  ASSERT_EQ(r.body["createdItems"].size(), 2u);
  const Json& oil = r.body["createdItems"][0];
  EXPECT_EQ(oil["quantity"], 6.0);
  EXPECT_EQ(oil["position"], 7);
  EXPECT_EQ(oil["extras"], Json({{"x", "2"}, {"y", "3"}}));
  // The first keeps its own references; the second's are lost.
  ASSERT_EQ(oil["recipeReferences"].size(), 1u);
  EXPECT_EQ(oil["recipeReferences"][0]["recipeId"], cake);

  // Merging into a stored item merges the references by recipe, the new
  // item's first, scales added.
  Reply more = call(server_, "POST", kItems,
                    {{"shoppingListId", list_},
                     {"note", "Oil"},
                     {"recipeReferences",
                      {{{"recipeId", cake}, {"recipeQuantity", 1}, {"recipeScale", 2}},
                       {{"recipeId", pie}, {"recipeQuantity", 3}}}}});
  ASSERT_EQ(more.body["updatedItems"].size(), 1u);
  const Json& refs = more.body["updatedItems"][0]["recipeReferences"];
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0]["recipeId"], cake);
  EXPECT_EQ(refs[0]["recipeScale"], 3.0);
  EXPECT_EQ(refs[1]["recipeId"], pie);
  EXPECT_EQ(refs[1]["recipeQuantity"], 3.0);
}

TEST_F(ModernFakeTest, UntickingIntoAnEqualOpenItemMerges) {
  std::string washers = server_.addModernItem(list_, {{"note", "Washers"}});
  Json item = items()[0];
  item["checked"] = true;
  ASSERT_EQ(call(server_, "PUT", kItems, Json::array({item})).status, 200);
  // An open item beside a ticked one of the same note is a new item.
  Reply added = call(server_, "POST", kItems, {{"shoppingListId", list_}, {"note", "Washers"}});
  ASSERT_EQ(added.body["createdItems"].size(), 1u);
  std::string open = added.body["createdItems"][0]["id"];
  // Unticking folds the ticked one into the open one and deletes it.
  item["checked"] = false;
  Reply unticked = call(server_, "PUT", kItems, Json::array({item}));
  ASSERT_EQ(unticked.status, 200);
  ASSERT_EQ(unticked.body["updatedItems"].size(), 1u);
  EXPECT_EQ(unticked.body["updatedItems"][0]["id"], open);
  EXPECT_EQ(unticked.body["updatedItems"][0]["display"], "2 Washers");
  ASSERT_EQ(unticked.body["deletedItems"].size(), 1u);
  EXPECT_EQ(unticked.body["deletedItems"][0]["id"], washers);
}

TEST_F(ModernFakeTest, TickingDropsRecipeReferences) {
  const Json refs =
      Json::array({{{"recipeId", "11111111-1111-4111-8111-111111111111"}, {"recipeQuantity", 2}}});
  std::string id = server_.addModernItem(
      list_, {{"note", "Sugar"}, {"quantity", 2}, {"recipeReferences", refs}});
  Json body = {{"shoppingListId", list_}, {"note", "Sugar"}, {"quantity", 2}};
  auto put = [&](Json b, bool bulk) {
    b["recipeReferences"] = refs;
    if (!bulk) return call(server_, "PUT", std::string(kItems) + "/" + id, b);
    b["id"] = id;
    return call(server_, "PUT", kItems, Json::array({b}));
  };
  for (bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "PUT items" : "PUT items/{id}");
    // Ticked, with references in the body: none kept.
    body["checked"] = true;
    Reply ticked = put(body, bulk);
    ASSERT_EQ(ticked.status, 200);
    EXPECT_THAT(ticked.body["updatedItems"][0]["recipeReferences"], IsEmpty());
    // Unticking gives none back; the body's references come back only when
    // sent again.
    body["checked"] = false;
    Reply unticked = call(server_, "PUT", std::string(kItems) + "/" + id, body);
    EXPECT_THAT(unticked.body["updatedItems"][0]["recipeReferences"], IsEmpty());
    Reply resent = put(body, bulk);
    ASSERT_EQ(resent.body["updatedItems"][0]["recipeReferences"].size(), 1u);
  }
  // A new item created ticked has none either.
  Reply created = call(
      server_, "POST", kItems,
      {{"shoppingListId", list_}, {"note", "Milk"}, {"checked", true}, {"recipeReferences", refs}});
  EXPECT_THAT(created.body["createdItems"][0]["recipeReferences"], IsEmpty());
}

// Adding recipes to a list, as the real servers answered it: the list names
// each recipe once (its count going up), the ingredients become items with
// a reference to their recipe, and an ingredient equal to an open item
// merges into it, the newer recipe's reference first.
TEST_F(ModernFakeTest, RecipesAddedToAListAsMealieAddsThem) {
  const std::string pancakes = server_.addRecipeToList(list_, "Pancakes", {{{"note", "2 eggs"}},
                                                                          {{"note", "flour"}}});
  const std::string waffles = server_.addRecipeToList(list_, "Waffles", {{{"note", "flour"}}});
  EXPECT_EQ(server_.addRecipeToList(list_, "Pancakes", {}), pancakes);

  Reply list = call(server_, "GET", std::string(kLists) + "/" + list_);
  ASSERT_EQ(list.status, 200);
  const Json& refs = list.body["recipeReferences"];
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0]["recipeId"], pancakes);
  EXPECT_EQ(refs[0]["recipeQuantity"], 2.0);
  EXPECT_EQ(refs[0]["shoppingListId"], list_);
  EXPECT_EQ(refs[0]["recipe"]["name"], "Pancakes");
  EXPECT_EQ(refs[0]["recipe"]["slug"], "pancakes");
  EXPECT_EQ(refs[1]["recipe"]["name"], "Waffles");
  // The summaries page names them too.
  Reply page = call(server_, "GET", std::string(kLists) + "?page=1&perPage=-1");
  EXPECT_EQ(page.body["items"][0]["recipeReferences"], refs);

  const Json& items = list.body["listItems"];
  ASSERT_EQ(items.size(), 2u);
  std::map<std::string, Json> byNote;
  for (const Json& item : items) byNote[item["note"]] = item["recipeReferences"];
  ASSERT_EQ(byNote["2 eggs"].size(), 1u);
  EXPECT_EQ(byNote["2 eggs"][0]["recipeId"], pancakes);
  EXPECT_EQ(byNote["2 eggs"][0]["recipeNote"], "2 eggs");
  EXPECT_EQ(byNote["2 eggs"][0]["recipeScale"], 1.0);
  ASSERT_EQ(byNote["flour"].size(), 2u);
  EXPECT_EQ(byNote["flour"][0]["recipeId"], waffles);
  EXPECT_EQ(byNote["flour"][1]["recipeId"], pancakes);
  EXPECT_THROW(server_.addRecipeToList("00000000-0000-4000-8000-000000000000", "Pie", {}),
               std::invalid_argument);
}

TEST_F(ModernFakeTest, WritesThatDeleteOrDoNothing) {
  std::string bread = server_.addModernItem(list_, {{"note", "Bread"}});
  std::string eggs = server_.addModernItem(list_, {{"note", "Eggs"}});

  // A negative quantity deletes.
  Reply negative =
      call(server_, "PUT", kItems,
           Json::array({{{"id", bread}, {"shoppingListId", list_}, {"quantity", -1}}}));
  ASSERT_EQ(negative.status, 200);
  ASSERT_EQ(negative.body["deletedItems"].size(), 1u);
  EXPECT_EQ(negative.body["deletedItems"][0]["id"], bread);
  EXPECT_THAT(notes(items()), ElementsAre("Eggs"));

  // An unknown item is no error and changes nothing.
  Reply unknown = call(
      server_, "PUT", kItems,
      Json::array({{{"id", "00000000-0000-4000-8000-000000000000"}, {"shoppingListId", list_}}}));
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, Json({{"createdItems", Json::array()},
                                {"updatedItems", Json::array()},
                                {"deletedItems", Json::array()}}));

  // A new item with a negative quantity is dropped.
  Reply dropped =
      call(server_, "POST", std::string(kItems) + "/create-bulk",
           Json::array({{{"shoppingListId", list_}, {"note", "Jam"}, {"quantity", -2}}}));
  EXPECT_EQ(dropped.status, 201);
  EXPECT_THAT(dropped.body["createdItems"], IsEmpty());
  EXPECT_THAT(notes(items()), ElementsAre("Eggs"));

  // An item for a list that does not exist fails on the database: a 500
  // in plain text.
  httplib::Client client(server_.url());
  auto orphan = client.Post(
      std::string(kItems) + "/create-bulk", {{"Authorization", std::string("Bearer ") + kToken}},
      Json::array({{{"shoppingListId", "00000000-0000-4000-8000-000000000000"}, {"note", "x"}}})
          .dump(),
      "application/json");
  ASSERT_TRUE(orphan);
  EXPECT_EQ(orphan->status, 500);
  EXPECT_EQ(orphan->body, "Internal Server Error");

  // Deleting by ids.
  EXPECT_EQ(call(server_, "DELETE", std::string(kItems) + "?ids=" + eggs).status, 200);
  EXPECT_THAT(items(), IsEmpty());
}

TEST_F(ModernFakeTest, PutOfAListKeepsOrDeletesItsItems) {
  server_.addModernItem(list_, {{"note", "A"}});
  server_.addModernItem(list_, {{"note", "B"}});
  Json list = server_.modernList(list_).value();
  list["name"] = "Weekly";

  // Items sent, even changed or only some, leave the stored ones as they are.
  list["listItems"] = Json::array({items()[1]});
  list["listItems"][0]["note"] = "B2";
  list["listItems"][0]["position"] = 9;
  Reply kept = call(server_, "PUT", std::string(kLists) + "/" + list_, list);
  ASSERT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body["name"], "Weekly");
  EXPECT_THAT(notes(items()), ElementsAre("A", "B"));
  EXPECT_EQ(items()[1]["position"], 1);

  // No listItems at all empties the list, and a body without createdAt
  // leaves it null.
  list.erase("listItems");
  list.erase("createdAt");
  Reply emptied = call(server_, "PUT", std::string(kLists) + "/" + list_, list);
  ASSERT_EQ(emptied.status, 200);
  EXPECT_TRUE(emptied.body["createdAt"].is_null());
  EXPECT_THAT(items(), IsEmpty());

  list.erase("userId");
  EXPECT_EQ(call(server_, "PUT", std::string(kLists) + "/" + list_, list).status, 422);
  // Deleting a list twice: Mealie's generic 400.
  ASSERT_EQ(call(server_, "DELETE", std::string(kLists) + "/" + list_).status, 200);
  Reply again = call(server_, "DELETE", std::string(kLists) + "/" + list_);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["detail"]["exception"], "No row was found when one was required");
}

TEST_F(ModernFakeTest, ListUpdatedAtMovesWithItsItems) {
  std::string id = server_.addModernItem(list_, {{"note", "Bread"}});
  auto stamp = [&] { return server_.modernList(list_).value()["updatedAt"].get<std::string>(); };
  std::string before = stamp();
  ASSERT_EQ(call(server_, "PUT", std::string(kItems) + "/" + id,
                 {{"shoppingListId", list_}, {"note", "Bread"}, {"checked", true}})
                .status,
            200);
  std::string afterUpdate = stamp();
  EXPECT_GT(afterUpdate, before);
  // The same update again moves the list's stamp but not the item's.
  std::string itemStamp = items()[0]["updatedAt"];
  ASSERT_EQ(call(server_, "PUT", std::string(kItems) + "/" + id,
                 {{"shoppingListId", list_}, {"note", "Bread"}, {"checked", true}})
                .status,
            200);
  EXPECT_EQ(items()[0]["updatedAt"], itemStamp);
  EXPECT_GT(stamp(), afterUpdate);
  afterUpdate = stamp();
  server_.patchModernItem(id, {{"note", "Rye bread"}});
  EXPECT_GT(stamp(), afterUpdate);
  EXPECT_EQ(items()[0]["display"], "Rye bread");
  EXPECT_EQ(items()[0]["checked"], true);
}

TEST_F(ModernFakeTest, ItemsFilterByList) {
  std::string other = server_.addModernList("Party");
  server_.addModernItem(list_, {{"note", "Bread"}});
  server_.addModernItem(other, {{"note", "Balloons"}, {"checked", true}});
  std::string third = server_.addModernList("Empty");
  struct Case {
    std::string filter;
    int status;
    std::vector<std::string> notes;
  } cases[] = {
      {"", 200, {"Balloons", "Bread"}},
      {"shoppingListId=\"" + other + "\"", 200, {"Balloons"}},
      {"shoppingListId IN [\"" + third + "\", \"" + list_ + "\"]", 200, {"Bread"}},
      {"shoppingListId IN [\"" + list_ + "\",\"" + other + "\"] AND checked=false", 200, {"Bread"}},
      {"name=\"Bread\"", 400, {}},
      {"shoppingListId IN [", 400, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    std::string path = std::string(kItems) + "?perPage=-1";
    if (!c.filter.empty()) path += "&queryFilter=" + httplib::detail::encode_query_param(c.filter);
    Reply r = call(server_, "GET", path);
    ASSERT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(notes(r.body["items"]), c.notes);
    }
  }
  Reply unknown = call(server_, "GET",
                       std::string(kItems) +
                           "?queryFilter=" + httplib::detail::encode_query_param("name=\"Bread\""));
  EXPECT_EQ(unknown.body,
            Json({{"detail", "invalid attribute string: 'name' does not exist on this schema"}}));
}

// The v3 mode: Mealie 3.x, where every item is read as a food.
class V3FakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.addToken(kToken);
    list_ = server_.addModernList("Groceries");
    liter_ = server_.addUnitWith({{"name", "liter"},
                                  {"abbreviation", "l"},
                                  {"useAbbreviation", true},
                                  {"fraction", false},
                                  {"standardQuantity", 1},
                                  {"standardUnit", "liter"}});
    ml_ = server_.addUnitWith({{"name", "milliliter"},
                               {"abbreviation", "ml"},
                               {"useAbbreviation", true},
                               {"fraction", false},
                               {"standardQuantity", 1},
                               {"standardUnit", "milliliter"}});
    cup_ = server_.addUnitWith({{"name", "cup"},
                                {"pluralName", "cups"},
                                {"standardQuantity", 1},
                                {"standardUnit", "cup"}});
    gram_ = server_.addUnitWith({{"name", "gram"},
                                 {"abbreviation", "g"},
                                 {"useAbbreviation", true},
                                 {"fraction", false},
                                 {"standardQuantity", 1},
                                 {"standardUnit", "gram"}});
    // A unit of its own, with no standard to convert by.
    glass_ = server_.addUnitWith({{"name", "glass"}, {"fraction", false}});
    milk_ = server_.addFood("milk");
    egg_ = server_.addFood("egg", "eggs");
  }

  Json items() const { return server_.modernList(list_).value()["listItems"]; }

  Json item(double quantity, const std::string& unit, const std::string& food,
            const std::string& note = "") const {
    Json body = {{"shoppingListId", list_}, {"quantity", quantity}, {"note", note}};
    if (!unit.empty()) body["unitId"] = unit;
    if (!food.empty()) body["foodId"] = food;
    return body;
  }

  FakeMealie server_{0, MealieApi::kV3};
  std::string list_, liter_, ml_, cup_, gram_, glass_, milk_, egg_;
};

// Every quantity but 0 shows, a note's 1 included; isFood and disableAmount
// are gone, whatever a body says of them.
TEST_F(V3FakeTest, DisplayShowsEveryQuantityAndNoIsFood) {
  struct Case {
    Json body;
    std::string display;
  } cases[] = {
      {item(0, "", "", "Bread"), "Bread"},
      {item(0, "", "", "3 lemons"), "3 lemons"},
      {item(1, "", "", "Bread"), "1 Bread"},
      {item(1, "", "", "3 lemons"), "1 3 lemons"},
      {item(1.5, "", "", "Bread"), "1 ¹/₂ Bread"},
      {item(2, cup_, milk_), "2 cups milk"},
      {item(1, cup_, milk_), "1 cup milk"},
      {item(0, cup_, egg_), "eggs"},
      {item(2, "", egg_), "2 eggs"},
      {item(1, "", egg_, "large"), "1 egg large"},
      {item(0.5, liter_, milk_), "0.5 l milk"},
  };
  for (auto& c : cases) {
    c.body["checked"] = true;  // no merging
    c.body["isFood"] = false;
    SCOPED_TRACE(c.body.dump());
    Reply got = call(server_, "POST", kItems, c.body);
    ASSERT_EQ(got.status, 201);
    const Json& created = got.body["createdItems"][0];
    EXPECT_EQ(created["display"], c.display);
    EXPECT_FALSE(created.contains("isFood"));
    EXPECT_FALSE(created.contains("disableAmount"));
  }
  EXPECT_FALSE(items()[0].contains("isFood"));
}

// A new item, or an unticked one, of the same food as an open item merges
// into it when both units convert: in the larger unit, or the smaller when
// that gives less than 1; the open item takes that unit.
TEST_F(V3FakeTest, ConvertibleUnitsMergeOnCreateAndUntick) {
  struct Case {
    const char* what;
    Json open, added;
    double quantity;  // the open item's after the merge; 0: no merge
    std::string unit;
  } cases[] = {
      {"ml into l", item(1, liter_, milk_), item(500, ml_, milk_), 1.5, liter_},
      {"l into ml, a litre or more", item(500, ml_, milk_), item(1, liter_, milk_), 1.5, liter_},
      {"l into ml, under a litre", item(200, ml_, milk_), item(0.5, liter_, milk_), 700, ml_},
      {"a cup and 250 ml", item(1, cup_, milk_), item(250, ml_, milk_), 1 + 250 / 236.5882365,
       cup_},
      {"the same unit", item(1, liter_, milk_), item(2, liter_, milk_), 3, liter_},
      {"volume and weight", item(1, liter_, milk_), item(100, gram_, milk_), 0, liter_},
      {"a unit without a standard", item(1, liter_, milk_), item(2, glass_, milk_), 0, liter_},
      {"another food", item(1, liter_, milk_), item(500, ml_, egg_), 0, liter_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool untick : {false, true}) {
      SCOPED_TRACE(untick ? "untick" : "create");
      list_ = server_.addModernList("Dairy");
      Json open = c.open, added = c.added;
      open["shoppingListId"] = added["shoppingListId"] = list_;
      std::string openId = server_.addModernItem(list_, open);
      std::string addedId;
      Reply r;
      if (untick) {
        added["checked"] = true;
        addedId = server_.addModernItem(list_, added);
        Json again = items()[1];
        again["checked"] = false;
        r = call(server_, "PUT", kItems, Json::array({again}));
        ASSERT_EQ(r.status, 200);
      } else {
        r = call(server_, "POST", std::string(kItems) + "/create-bulk", Json::array({added}));
        ASSERT_EQ(r.status, 201);
      }
      if (c.quantity == 0) {
        EXPECT_EQ(items().size(), 2u);
        continue;
      }
      ASSERT_EQ(items().size(), 1u);
      const Json merged = items()[0];
      EXPECT_EQ(merged["id"], openId);
      EXPECT_NEAR(merged["quantity"].get<double>(), c.quantity, 1e-9);
      EXPECT_EQ(merged["unitId"], c.unit);
      ASSERT_EQ(r.body["updatedItems"].size(), 1u);
      EXPECT_EQ(r.body["updatedItems"][0]["id"], openId);
      EXPECT_THAT(r.body["createdItems"], IsEmpty());
      if (untick) {
        ASSERT_EQ(r.body["deletedItems"].size(), 1u);
        EXPECT_EQ(r.body["deletedItems"][0]["id"], addedId);
      }
    }
  }
}

// The lists' stamp filter on each version: its column's name ("update_at",
// camel case "updateAt") everywhere; the synonym "updatedAt" on v2 only, as
// v1 has none and v3 filters only on the columns it marks filterable. Orders
// take the column's snake-case name alone.
TEST(ModernFakeModes, TheStampFilterEachVersionTakes) {
  struct Case {
    MealieApi api;
    const char* filter;
    int status;
  } cases[] = {
      {MealieApi::kV1, "updateAt", 200},   {MealieApi::kV1, "update_at", 200},
      {MealieApi::kV1, "updatedAt", 400},  {MealieApi::kV2, "updateAt", 200},
      {MealieApi::kV2, "updatedAt", 200},  {MealieApi::kV3, "updateAt", 200},
      {MealieApi::kV3, "update_at", 200},  {MealieApi::kV3, "updatedAt", 400},
      {MealieApi::kV3, "updated_at", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " on " + std::to_string(static_cast<int>(c.api)));
    FakeMealie server(0, c.api);
    server.addToken(kToken);
    server.addModernList("Groceries");
    const std::string base =
        c.api == MealieApi::kV1 ? "/api/groups/shopping" : "/api/households/shopping";
    std::string filter = std::string(c.filter) + " > \"2020-01-01T00:00:00Z\"";
    Reply r = call(server, "GET",
                   base + "/lists?queryFilter=" + httplib::detail::encode_query_param(filter));
    EXPECT_EQ(r.status, c.status) << r.body.dump();
    if (c.status == 200) {
      EXPECT_EQ(r.body["total"], 1);
    }
    EXPECT_EQ(call(server, "GET", base + "/items?orderBy=created_at").status, 200);
    Reply camel = call(server, "GET", base + "/items?orderBy=createdAt");
    EXPECT_EQ(camel.status, 400);
    EXPECT_EQ(camel.body["detail"],
              "Invalid order_by statement \"createdAt\": \"createdAt\" is invalid");
  }
}

// The rename trap holds on v3: a PUT of the list without items deletes them
// all, and a list owner outside the household is refused.
TEST_F(V3FakeTest, PutOfAListWithoutItemsDeletesThem) {
  server_.addModernItem(list_, item(0, "", "", "Bread"));
  Json list = server_.modernList(list_).value();
  list["name"] = "Weekly";
  list["userId"] = "00000000-0000-4000-8000-000000000000";
  EXPECT_EQ(call(server_, "PUT", std::string(kLists) + "/" + list_, list).status, 400);
  list = server_.modernList(list_).value();
  list.erase("listItems");
  ASSERT_EQ(call(server_, "PUT", std::string(kLists) + "/" + list_, list).status, 200);
  EXPECT_THAT(items(), IsEmpty());
}

}  // namespace
}  // namespace cartly
