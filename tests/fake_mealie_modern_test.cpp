// The fake Mealie server in its current-Mealie modes, over real HTTP: the
// paths of each version, login, paging and filters, and the item rules a
// client has to live with (full replacement, merging, deletes by quantity).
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

TEST(ModernFakeModes, V1ListsHaveNoHouseholdAndSayUpdateAt) {
  FakeMealie server(0, MealieApi::kV1);
  server.addToken(kToken);
  std::string id = server.addModernList("Groceries");
  Reply got = call(server, "GET", "/api/groups/shopping/lists/" + id);
  ASSERT_EQ(got.status, 200);
  EXPECT_FALSE(got.body.contains("householdId"));
  EXPECT_FALSE(got.body.contains("updatedAt"));
  EXPECT_TRUE(got.body["updateAt"].is_string());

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
  EXPECT_EQ(anonymous.body, Json({{"detail", "Not authenticated"}}));
  Reply unknown = call(server_, "GET", "/api/households/shopping/nothing");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, Json({{"detail", "Not Found"}}));
  EXPECT_EQ(call(server_, "GET", std::string(kLists) + "/" + "not-a-uuid").status, 422);
  EXPECT_EQ(call(server_, "GET", std::string(kLists) + "/" + "00000000-0000-4000-8000-000000000000")
                .status,
            404);
}

TEST_F(ModernFakeTest, ListsComePagedWithoutItemsInCreationOrder) {
  server_.addModernItem(list_, {{"note", "Bread"}});
  server_.addModernList("Hardware store");
  server_.addModernList("Party");

  Reply all = call(server_, "GET", std::string(kLists) + "?page=1&perPage=-1");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body["per_page"], -1);
  EXPECT_EQ(all.body["total"], 3);
  EXPECT_EQ(all.body["total_pages"], 1);
  EXPECT_TRUE(all.body["next"].is_null());
  std::vector<std::string> names;
  for (const auto& l : all.body["items"]) {
    names.push_back(l["name"]);
    EXPECT_FALSE(l.contains("listItems"));
  }
  EXPECT_THAT(names, ElementsAre("Groceries", "Hardware store", "Party"));

  Reply second = call(server_, "GET", std::string(kLists) + "?page=2&perPage=2");
  EXPECT_EQ(second.body["total_pages"], 2);
  ASSERT_EQ(second.body["items"].size(), 1u);
  EXPECT_EQ(second.body["items"][0]["name"], "Party");
  EXPECT_TRUE(second.body["next"].is_null());
  EXPECT_EQ(second.body["previous"], "/households/shopping/lists?page=1&perPage=2");

  // The log keeps the query apart, and faults match the path alone.
  auto logged = server_.requestsTo(kLists);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().query, "page=2&perPage=2");
  server_.inject("GET", kLists, FakeMealie::Fault::answer(503), 1);
  EXPECT_EQ(call(server_, "GET", std::string(kLists) + "?perPage=-1").status, 503);
}

TEST_F(ModernFakeTest, DisplayFollowsMealiesRules) {
  std::string dairy = server_.addLabel("Dairy");
  std::string cup = server_.addUnit("cup", "cups");
  std::string flour = server_.addFood("flour");
  std::string milk = server_.addFood("Milk", "", dairy);
  struct Case {
    Json item;
    std::string display;
  } cases[] = {
      {{{"note", "Bread"}}, "Bread"},
      {{{"note", "Bread"}, {"quantity", 2}}, "2 Bread"},
      {{{"note", "Bread"}, {"quantity", 1.25}}, "1.25 Bread"},
      {{{"note", "Bread"}, {"quantity", 0}}, "Bread"},
      {{{"foodId", flour}, {"unitId", cup}, {"quantity", 2}}, "2 cups flour"},
      {{{"foodId", flour}, {"unitId", cup}, {"quantity", 0.5}, {"note", "sifted"}},
       "¹/₂ cup flour sifted"},
      {{{"foodId", flour}, {"unitId", cup}, {"quantity", 2.75}}, "2 ³/₄ cups flour"},
      {{{"foodId", milk}}, "1 Milk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.dump());
    std::string id = server_.addModernItem(list_, c.item);
    Reply got = call(server_, "GET", std::string(kItems) + "/" + id);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body["display"], c.display);
  }
  // An item without a label of its own shows its food's.
  std::string milkItem = server_.addModernItem(list_, {{"foodId", milk}});
  server_.patchModernItem(milkItem, {{"labelId", nullptr}});
  Reply got = call(server_, "GET", std::string(kItems) + "/" + milkItem);
  EXPECT_EQ(got.body["label"]["name"], "Dairy");
  EXPECT_EQ(got.body["labelId"], dairy);
  EXPECT_EQ(got.body["food"]["name"], "Milk");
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
  std::string flour = server_.addFood("flour");
  std::string cup = server_.addUnit("cup", "cups");
  struct Case {
    const char* name;
    Json existing, created;
    bool merged;
    double quantity;  // of the merged item
    std::string note;
  } cases[] = {
      {"same note", {{"note", "Bread"}}, {{"note", "Bread"}, {"quantity", 2}}, true, 3, "Bread"},
      {"other note", {{"note", "Bread"}}, {{"note", "Rolls"}}, false, 0, ""},
      {"checked", {{"note", "Bread"}, {"checked", true}}, {{"note", "Bread"}}, false, 0, ""},
      {"same food and unit",
       {{"foodId", flour}, {"unitId", cup}, {"quantity", 2}, {"note", "white"}},
       {{"foodId", flour}, {"unitId", cup}, {"quantity", 1}, {"note", "fine"}},
       true,
       3,
       "white | fine"},
      {"same food, no unit",
       {{"foodId", flour}, {"unitId", cup}},
       {{"foodId", flour}},
       false,
       0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.resetModern();
    list_ = server_.addModernList("Groceries");
    flour = server_.addFood("flour");
    cup = server_.addUnit("cup", "cups");
    // The table was written with the ids of before the reset.
    Json existing = c.existing, created = c.created;
    for (Json* j : {&existing, &created}) {
      if (j->contains("foodId")) (*j)["foodId"] = flour;
      if (j->contains("unitId")) (*j)["unitId"] = cup;
    }
    std::string id = server_.addModernItem(list_, existing);
    created["shoppingListId"] = list_;
    Reply r = call(server_, "POST", std::string(kItems) + "/create-bulk", Json::array({created}));
    ASSERT_EQ(r.status, 201);
    if (c.merged) {
      EXPECT_THAT(r.body["createdItems"], IsEmpty());
      ASSERT_EQ(r.body["updatedItems"].size(), 1u);
      EXPECT_EQ(r.body["updatedItems"][0]["id"], id);
      EXPECT_EQ(r.body["updatedItems"][0]["quantity"], c.quantity);
      EXPECT_EQ(r.body["updatedItems"][0]["note"], c.note);
      EXPECT_EQ(items().size(), 1u);
    } else {
      EXPECT_EQ(r.body["createdItems"].size(), 1u);
      EXPECT_THAT(r.body["updatedItems"], IsEmpty());
      EXPECT_EQ(items().size(), 2u);
    }
  }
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

  // An item for a list that does not exist is refused.
  Reply orphan = call(
      server_, "POST", std::string(kItems) + "/create-bulk",
      Json::array({{{"shoppingListId", "00000000-0000-4000-8000-000000000000"}, {"note", "x"}}}));
  EXPECT_EQ(orphan.status, 404);

  // Deleting by ids.
  EXPECT_EQ(call(server_, "DELETE", std::string(kItems) + "?ids=" + eggs).status, 200);
  EXPECT_THAT(items(), IsEmpty());
}

TEST_F(ModernFakeTest, PutOfAListReplacesItsItems) {
  std::string a = server_.addModernItem(list_, {{"note", "A"}});
  std::string b = server_.addModernItem(list_, {{"note", "B"}});
  server_.addModernItem(list_, {{"note", "C"}});
  Json list = server_.modernList(list_).value();
  list["name"] = "Weekly";

  // The items sent stay, renumbered in the order sent; the rest go.
  list["listItems"] = Json::array({items()[1], items()[0]});
  Reply reordered = call(server_, "PUT", std::string(kLists) + "/" + list_, list);
  ASSERT_EQ(reordered.status, 200);
  EXPECT_EQ(reordered.body["name"], "Weekly");
  EXPECT_THAT(notes(items()), ElementsAre("B", "A"));
  EXPECT_EQ(items()[0]["id"], b);
  EXPECT_EQ(items()[1]["id"], a);

  // No listItems at all empties the list.
  list.erase("listItems");
  ASSERT_EQ(call(server_, "PUT", std::string(kLists) + "/" + list_, list).status, 200);
  EXPECT_THAT(items(), IsEmpty());

  list.erase("userId");
  EXPECT_EQ(call(server_, "PUT", std::string(kLists) + "/" + list_, list).status, 422);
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
      {"", 200, {"Bread", "Balloons"}},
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
}

}  // namespace
}  // namespace cartly
