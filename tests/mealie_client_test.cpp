// The client against current Mealie servers (the fake in its v1 and v2
// modes): which protocol it chooses, what it reads, how a synchronisation's
// saves reach the server's items, and what it costs in requests.
#include <algorithm>
#include <functional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/detecting_client.h"
#include "net/mealie_ids.h"
#include "net/sign_in.h"
#include "sync/no_network_client.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_mealie.h"
#include "testing/list_shorthand.h"

namespace cartly {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr const char* kToken = "long-lived-token-0123456789";
constexpr const char* kHouseholds = "/api/households/shopping";
constexpr const char* kGroups = "/api/groups/shopping";

std::vector<std::string> requestLines(const FakeMealie& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) {
    out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
  }
  return out;
}

std::vector<std::string> paths(const FakeMealie& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
  return out;
}

// The texts, checked states and labels of a list's items on the server.
struct ServerItem {
  std::string text;
  bool checked;
  bool operator==(const ServerItem&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const ServerItem& i) {
    return os << "{" << i.text << ", " << i.checked << "}";
  }
};
std::vector<ServerItem> itemsOf(const FakeMealie& server, const std::string& listId) {
  std::vector<ServerItem> out;
  auto list = server.modernList(listId);
  if (!list) return out;
  for (const auto& item : (*list)["listItems"]) {
    out.push_back({item["display"].get<std::string>(), item["checked"].get<bool>()});
  }
  return out;
}

class MealieClientTest : public ::testing::Test {
 protected:
  explicit MealieClientTest(MealieApi api = MealieApi::kV2) : server_(0, api) {
    server_.addToken(kToken);
    server_.addUser("alice", "correct horse");
  }

  std::shared_ptr<Client> client(const std::string& user = "",
                                 const std::string& password = kToken) {
    return signIn({.serverUrl = server_.url(), .username = user, .password = password})
        .value_or(nullptr);
  }

  // Groceries: a food item with unit, label and a recipe reference, a plain
  // note, a ticked item with a label; Party: one note.
  void addSamples() {
    dairy_ = server_.addLabel("Dairy", "#ffffff");
    std::string bakery = server_.addLabel("Bakery");
    std::string cup = server_.addUnit("cup", "cups");
    std::string flour = server_.addFood("flour", "flour", bakery);
    groceries_ = server_.addModernList("Groceries");
    flourItem_ = server_.addModernItem(
        groceries_,
        {{"quantity", 2},
         {"unitId", cup},
         {"foodId", flour},
         {"isFood", true},
         {"recipeReferences", json::array({{{"recipeId", "0d4d5b3c-7c9b-4b1e-9f0e-1a2b3c4d5e6f"},
                                            {"recipeQuantity", 1}}})}});
    server_.addModernItem(groceries_, {{"note", "Bread"}});
    server_.addModernItem(
        groceries_, {{"note", "Milk"}, {"quantity", 2}, {"labelId", dairy_}, {"checked", true}});
    party_ = server_.addModernList("Party");
    server_.addModernItem(party_, {{"note", "Balloons"}});
  }

  FakeMealie server_;
  std::string dairy_, groceries_, party_, flourItem_;
};

class MealieClientV1Test : public MealieClientTest {
 protected:
  MealieClientV1Test() : MealieClientTest(MealieApi::kV1) {}
};

TEST_F(MealieClientTest, ReadsListsWithDisplayTextsLabelsAndOrder) {
  addSamples();
  auto lists = client()->lists();
  ASSERT_TRUE(lists) << lists.error().message();
  ASSERT_EQ(lists->size(), 2u);
  // In the server's order: Mealie gives the newest list first.
  EXPECT_EQ((*lists)[0].name, "Party");
  const List& groceries = (*lists)[1];
  EXPECT_EQ(groceries.name, "Groceries");
  EXPECT_EQ(groceries.id, listIdFromUuid(groceries_));
  std::vector<Item> plain = groceries.items;
  for (auto& item : plain) item.details.reset();
  EXPECT_THAT(plain, ElementsAre(Item{"Bakery", "2 cups flour", 2, false},
                                 Item{"", "Bread", 1, false}, Item{"Dairy", "2 Milk", 2, true}));
  // Every item keeps its identity, its structure and its stamp.
  const json flour = (*server_.modernList(groceries_))["listItems"][0];
  const ItemDetails& d = *groceries.items[0].details;
  EXPECT_EQ(d.id, flourItem_);
  EXPECT_EQ(d.quantity, 2);
  EXPECT_EQ(d.unitId, flour["unitId"]);
  EXPECT_EQ(d.foodId, flour["foodId"]);
  EXPECT_EQ(d.labelId, flour["labelId"]);
  EXPECT_EQ(d.stamp, flour["updatedAt"]);
  EXPECT_EQ(groceries.details->uuid, groceries_);
  // A single list read alone gives the same.
  auto one = client()->load(groceries.id);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->items, groceries.items);
}

// Recipes added to a list name its items' recipes, and the list's label
// settings give its label order, read with all lists at once or alone.
TEST_F(MealieClientTest, RecipeNamesAndLabelOrderAreRead) {
  addSamples();
  server_.addRecipeToList(groceries_, "Pancakes", {{{"note", "Bread"}}, {{"note", "Eggs"}}});
  server_.addRecipeToList(groceries_, "Waffles", {{{"note", "Eggs"}}});
  std::vector<std::string> labelOrder;
  const json stored = *server_.modernList(groceries_);
  for (const json& setting : stored["labelSettings"]) {
    labelOrder.push_back(setting["labelId"]);
  }
  ASSERT_EQ(labelOrder.size(), 2u);

  auto lists = client()->lists();
  ASSERT_TRUE(lists) << lists.error().message();
  const List& groceries = (*lists)[1];
  ASSERT_TRUE(groceries.details);
  EXPECT_EQ(groceries.details->labelOrder, labelOrder);
  std::map<std::string, std::vector<std::string>> recipes;
  for (const Item& item : groceries.items) recipes[item.details->note] = item.details->recipes;
  EXPECT_EQ(recipes["Eggs"], (std::vector<std::string>{"Waffles", "Pancakes"}));
  EXPECT_EQ(recipes["Bread"], (std::vector<std::string>{"Pancakes"}));
  EXPECT_EQ(recipes["Milk"], std::vector<std::string>{});

  auto one = client()->load(groceries.id);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->items, groceries.items);
  EXPECT_EQ(one->details->labelOrder, labelOrder);
}

TEST_F(MealieClientV1Test, GroupPathsForAVersionOneServer) {
  addSamples();
  auto lists = client()->lists();
  ASSERT_TRUE(lists) << lists.error().message();
  EXPECT_EQ(lists->size(), 2u);
  auto seen = paths(server_);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "GET /api/app/about");
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].starts_with(std::string("GET ") + kGroups)) << seen[i];
  }
}

TEST_F(MealieClientV1Test, AnUnnamedBuildTriesHouseholdsThenFallsBackToGroups) {
  addSamples();
  server_.setAboutVersion("nightly");
  auto c = client();
  ASSERT_TRUE(c->lists());
  ASSERT_TRUE(c->lists());
  EXPECT_THAT(paths(server_),
              ElementsAre("GET /api/app/about", std::string("GET ") + kHouseholds + "/lists",
                          std::string("GET ") + kGroups + "/lists",
                          std::string("GET ") + kGroups + "/items",
                          std::string("GET ") + kGroups + "/lists"));
}

// A new list queued before anything was read: the client learns which path
// the server serves before it creates the list there, and while neither path
// answers, the list and its items wait in the queue.
TEST_F(MealieClientV1Test, AnUnnamedBuildLearnsItsPathBeforeCreatingAList) {
  server_.setAboutVersion("develop");
  auto db = newVolatileMemoryDb("test");
  auto store = newStore(client(), db);
  store->setOnline(true);
  List weekend = newList("Weekend");
  weekend.items = {{"", "Coffee", 0, false}};
  ASSERT_TRUE(store->save(weekend));

  FakeMealie::Fault notFound = FakeMealie::Fault::answer(404, R"({"detail":"Not Found"})");
  server_.inject("GET", std::string(kGroups) + "/lists", notFound);
  EXPECT_FALSE(store->syncNow());
  EXPECT_EQ(db->queueLength(), 1);
  EXPECT_TRUE(server_.modernLists().empty());
  for (const auto& r : server_.requests()) EXPECT_NE(r.method, "POST") << r.path;

  server_.clearFaults();
  server_.clearRequests();
  ASSERT_TRUE(store->syncNow());
  ASSERT_EQ(server_.modernLists().size(), 1u);
  EXPECT_THAT(itemsOf(server_, server_.modernLists()[0]["id"]),
              ElementsAre(ServerItem{"Coffee", false}));
  EXPECT_EQ(db->queueLength(), 0);
  auto seen = paths(server_);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::string("GET ") + kHouseholds + "/lists");
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].find(kGroups) != std::string::npos) << seen[i];
  }
  store->bye();
}

// A 0.5 server (404 on the question) and one whose question fails get the
// original protocol exactly; the failed question is asked again.
TEST(DetectionTest, OriginalProtocolWhenTheServerIsNotCurrentMealie) {
  FakeMealie server;  // 0.5
  server.addToken(kToken);
  List groceries = newList("Groceries");
  groceries.items = {{"", "Milk", 1, false}};
  server.putList(groceries);
  auto c = *signIn({.serverUrl = server.url(), .password = kToken});
  auto lists = c->lists();
  ASSERT_TRUE(lists) << lists.error().message();
  ASSERT_EQ(lists->size(), 1u);
  auto seen = paths(server);
  ASSERT_EQ(seen.size(), 12u);
  EXPECT_EQ(seen[0], "GET /api/app/about");
  for (int id = 0; id <= 10; ++id)
    EXPECT_EQ(seen[id + 1], "GET /api/shopping-lists/" + std::to_string(id));
  server.clearRequests();
  ASSERT_TRUE(c->load(1));
  EXPECT_THAT(paths(server), ElementsAre("GET /api/shopping-lists/1"));  // asked once only

  FakeMealie down(0, MealieApi::k05);
  down.addToken(kToken);
  down.putList(groceries);
  down.inject("GET", "/api/app/about", FakeMealie::Fault::answer(503), 1);
  auto d = *signIn({.serverUrl = down.url(), .password = kToken});
  ASSERT_TRUE(d->load(1));
  ASSERT_TRUE(d->load(1));
  EXPECT_THAT(paths(down), ElementsAre("GET /api/app/about", "GET /api/shopping-lists/1",
                                       "GET /api/app/about", "GET /api/shopping-lists/1"));
}

TEST_F(MealieClientTest, NothingMovedCostsOneRequestAndAChangedListOneMore) {
  addSamples();
  for (int i = 0; i < 3; ++i) server_.addModernList("Extra " + std::to_string(i));
  auto c = client();
  ASSERT_TRUE(c->lists());
  // The question, the summaries and every item in one query.
  EXPECT_EQ(server_.requestCount(), 3u) << ::testing::PrintToString(requestLines(server_));

  server_.clearRequests();
  ASSERT_TRUE(c->lists());
  EXPECT_THAT(paths(server_), ElementsAre(std::string("GET ") + kHouseholds + "/lists"));

  server_.clearRequests();
  server_.patchModernItem(flourItem_, {{"checked", true}});
  auto lists = c->lists();
  ASSERT_TRUE(lists);
  EXPECT_THAT(paths(server_),
              ElementsAre(std::string("GET ") + kHouseholds + "/lists",
                          std::string("GET ") + kHouseholds + "/lists/" + groceries_));
  // Mealie gives the newest list first: Groceries, the oldest, comes last.
  ASSERT_EQ(lists->back().name, "Groceries");
  EXPECT_TRUE(lists->back().items[0].checked);
}

// The synchronisation loop over the client: what the user did reaches the
// server's items, and nothing else of them changes.
class ModernSyncTest : public MealieClientTest {
 protected:
  void SetUp() override {
    addSamples();
    store_ = newStore(client(), newVolatileMemoryDb("test"));
    store_->setOnline(true);
    ASSERT_TRUE(store_->syncNow());
  }
  void TearDown() override { store_->bye(); }

  List local(const std::string& name) { return testing::named(store_->lists(), name).value(); }
  Item* find(List& list, const std::string& text) {
    for (auto& item : list.items)
      if (item.text == text) return &item;
    return nullptr;
  }
  void sync() {
    Status st = store_->syncNow();
    ASSERT_TRUE(st) << st.error().message();
  }

  std::shared_ptr<Store> store_;
};

TEST_F(ModernSyncTest, TickUntickAddEditDeleteAndANewList) {
  json flourBefore = (*server_.modernList(groceries_))["listItems"][0];

  List g = local("Groceries");
  find(g, "2 cups flour")->checked = true;      // tick
  find(g, "2 Milk")->checked = false;           // untick
  find(g, "Bread")->text = "Rye bread";         // edit text
  g.items.push_back({"", "Apples", 0, false});  // add
  ASSERT_TRUE(store_->save(g));
  List p = local("Party");
  p.items.clear();  // delete completed (all of it)
  ASSERT_TRUE(store_->save(p));
  List fresh = newList("Weekend");
  fresh.items = {{"", "Coffee", 0, false}};
  ASSERT_TRUE(store_->save(fresh));
  sync();

  EXPECT_THAT(itemsOf(server_, groceries_),
              UnorderedElementsAre(ServerItem{"2 cups flour", true}, ServerItem{"2 Milk", false},
                                   ServerItem{"Rye bread", false}, ServerItem{"Apples", false}));
  EXPECT_THAT(itemsOf(server_, party_), IsEmpty());
  std::set<std::string> names;
  for (const auto& l : server_.modernLists()) names.insert(l["name"].get<std::string>());
  EXPECT_THAT(names, UnorderedElementsAre("Groceries", "Party", "Weekend"));
  for (const auto& l : server_.modernLists()) {
    if (l["name"] == "Weekend") {
      EXPECT_THAT(itemsOf(server_, l["id"]), ElementsAre(ServerItem{"Coffee", false}));
    }
  }

  // The ticked food item is the same item, only ticked. (The server itself
  // drops the recipe references of a ticked item; they were sent.)
  json flourAfter = (*server_.modernList(groceries_))["listItems"][0];
  for (const char* key : {"id", "foodId", "unitId", "labelId", "food", "unit", "label", "quantity",
                          "note", "isFood", "extras"}) {
    EXPECT_EQ(flourAfter[key], flourBefore[key]) << key;
  }
  bool sentWithReferences = false;
  for (const auto& r : server_.requests()) {
    if (r.method != "PUT" || r.path != std::string(kHouseholds) + "/items") continue;
    for (const auto& item : json::parse(r.body)) {
      if (item["id"] == flourItem_) {
        sentWithReferences = item["recipeReferences"] == flourBefore["recipeReferences"];
      }
    }
  }
  EXPECT_TRUE(sentWithReferences);
  EXPECT_TRUE(flourAfter["checked"].get<bool>());
  // No list was ever written as a whole: that would replace its items.
  for (const auto& r : server_.requests())
    EXPECT_FALSE(r.method == "PUT" && r.path.find("/lists/") != std::string::npos) << r.path;
  EXPECT_EQ(local("Groceries").items.size(), 4u);
}

// The window saves the list it shows, whose new items have no ids of their
// own until the next synchronisation reads them back: a second save before
// then keeps the ids the first one gave, so nothing is sent twice.
TEST_F(ModernSyncTest, SavesBeforeTheNextSynchronisationKeepTheNewItemsIds) {
  List shown = local("Party");
  shown.items.push_back({"", "Cake", 1, false});
  ASSERT_TRUE(store_->save(shown));
  shown.items.push_back({"", "Plates", 1, false});
  ASSERT_TRUE(store_->save(shown));
  const List queued = local("Party");
  sync();
  // A synchronisation ended, and the window saves before it has read the
  // lists again.
  shown.items[0].checked = true;
  ASSERT_TRUE(store_->save(shown));
  auto idsOf = [](const List& l) {
    std::set<std::string> out;
    for (const Item& item : l.items) out.insert(item.details->id);
    return out;
  };
  EXPECT_EQ(idsOf(local("Party")), idsOf(queued));
  sync();
  EXPECT_THAT(itemsOf(server_, party_),
              UnorderedElementsAre(ServerItem{"Balloons", true}, ServerItem{"Cake", false},
                                   ServerItem{"Plates", false}));
  std::set<std::string> ids;
  const json party = *server_.modernList(party_);
  for (const auto& item : party["listItems"]) ids.insert(item["id"].get<std::string>());
  EXPECT_EQ(ids, idsOf(queued));
  EXPECT_FALSE(server_.requestsTo(std::string(kHouseholds) + "/items").empty());
  for (const auto& r : server_.requests()) EXPECT_NE(r.method, "DELETE") << r.path;
}

TEST_F(ModernSyncTest, AnotherUsersEditsSurviveAndAMergedCreateNeitherDuplicatesNorLoops) {
  List g = local("Groceries");
  find(g, "Bread")->checked = true;
  g.items.push_back({"", "Eggs", 0, false});
  ASSERT_TRUE(store_->save(g));
  // Meanwhile on the server: someone adds Eggs too, and ticks the flour.
  server_.addModernItem(groceries_, {{"note", "Eggs"}});
  server_.patchModernItem(flourItem_, {{"checked", true}});
  sync();
  // Both added Eggs: the server merges the second (typed, so without a
  // quantity) into the first.
  EXPECT_THAT(itemsOf(server_, groceries_),
              UnorderedElementsAre(ServerItem{"2 cups flour", true}, ServerItem{"Bread", true},
                                   ServerItem{"2 Milk", true}, ServerItem{"Eggs", false}));
  List after = local("Groceries");
  EXPECT_NE(find(after, "Eggs"), nullptr);
  EXPECT_EQ(after.items.size(), 4u);
  server_.clearRequests();
  sync();
  sync();
  // Nothing queued, nothing moved: only the summaries are read.
  EXPECT_THAT(paths(server_), ElementsAre(std::string("GET ") + kHouseholds + "/lists",
                                          std::string("GET ") + kHouseholds + "/lists"));
}

// The details of an item made here: an id alone.
ItemDetails withId(std::string id) {
  ItemDetails details;
  details.id = std::move(id);
  return details;
}

// The server's item `id` as it holds it now.
json serverItemOf(const FakeMealie& server, const std::string& listId, const std::string& id) {
  const json list = *server.modernList(listId);
  for (const auto& item : list["listItems"])
    if (item["id"] == id) return item;
  return nullptr;
}

// The bodies of the item updates sent, one array element each.
std::vector<json> updatesSent(const FakeMealie& server) {
  std::vector<json> out;
  for (const auto& r : server.requests()) {
    if (r.method == "PUT" && r.path == std::string(kHouseholds) + "/items") {
      for (const auto& item : json::parse(r.body)) out.push_back(item);
    }
    EXPECT_FALSE(r.method == "POST" || r.method == "DELETE") << r.method << " " << r.path;
  }
  return out;
}

// Each field of a structured item the user changes reaches the server alone:
// the update is the server's item with that field replaced, and the server
// keeps everything else of the item.
TEST_F(ModernSyncTest, EachFieldOfAStructuredItemChangesAloneOnTheServer) {
  const std::string tbsp = server_.addUnit("tablespoon", "tablespoons");
  const std::string sugar = server_.addFood("sugar");
  const std::string pantry = server_.addLabel("Pantry");
  struct Case {
    const char* field;
    std::function<void(Item&)> edit;
    json value;
    const char* object;  // the nested object that goes with the field
  } cases[] = {
      {"note", [](Item& i) { i.details->note = "sifted"; }, "sifted", nullptr},
      {"quantity", [](Item& i) { i.details->quantity = 1.75; }, 1.75, nullptr},
      {"unitId", [&](Item& i) { i.details->unitId = tbsp; }, tbsp, "unit"},
      {"foodId", [&](Item& i) { i.details->foodId = sugar; }, sugar, "food"},
      {"labelId", [&](Item& i) { i.details->labelId = pantry; }, pantry, "label"},
      {"checked", [](Item& i) { i.checked = true; }, true, nullptr},
  };
  for (const auto& c : cases) {
    const json before = serverItemOf(server_, groceries_, flourItem_);
    List g = local("Groceries");
    auto flour = std::find_if(g.items.begin(), g.items.end(),
                              [&](const Item& i) { return i.details->id == flourItem_; });
    ASSERT_NE(flour, g.items.end());
    c.edit(*flour);
    ASSERT_TRUE(store_->save(g));
    server_.clearRequests();
    sync();

    json expected = before;
    expected[c.field] = c.value;
    EXPECT_THAT(updatesSent(server_), ElementsAre(expected)) << c.field;
    json after = serverItemOf(server_, groceries_, flourItem_);
    EXPECT_EQ(after[c.field], c.value) << c.field;
    for (const auto& [key, value] : before.items()) {
      if (key == c.field || key == "updatedAt" || key == "display") continue;
      if (c.object && key == c.object) continue;
      // The server drops a ticked item's recipe references.
      if (std::string_view(c.field) == "checked" && key == "recipeReferences") continue;
      EXPECT_EQ(after[key], value) << c.field << " changed " << key;
    }
  }
}

// Quick edits of note items in the window: the text becomes the note, and a
// leading amount the quantity when the display led with it; the item stays
// the same item with its label.
TEST_F(ModernSyncTest, AQuickEditOfANoteItemKeepsTheItem) {
  List g = local("Groceries");
  find(g, "Bread")->text = "Rye bread";
  find(g, "2 Milk")->text = "3 Oat milk";
  std::string breadId = find(g, "Rye bread")->details->id;
  std::string milkId = find(g, "3 Oat milk")->details->id;
  ASSERT_TRUE(store_->save(g));
  server_.clearRequests();
  sync();
  EXPECT_EQ(updatesSent(server_).size(), 2u);
  json bread = serverItemOf(server_, groceries_, breadId);
  EXPECT_EQ(bread["note"], "Rye bread");
  EXPECT_EQ(bread["quantity"], 1.0);
  json milk = serverItemOf(server_, groceries_, milkId);
  EXPECT_EQ(milk["note"], "Oat milk");
  EXPECT_EQ(milk["quantity"], 3.0);
  EXPECT_EQ(milk["labelId"], dairy_);
  EXPECT_EQ(milk["display"], "3 Oat milk");
  List after = local("Groceries");
  EXPECT_NE(find(after, "3 Oat milk"), nullptr);
  EXPECT_NE(find(after, "Rye bread"), nullptr);
}

// A create sent again, as after a crash that lost its answer (the same list
// saved by another process, then once more), lands once.
TEST_F(MealieClientTest, ACreateSentAgainLandsOnce) {
  addSamples();
  auto c = client();
  auto g = c->load(listIdFromUuid(groceries_));
  ASSERT_TRUE(g);
  g->items.push_back({"", "Apples", 0, false, withId(newUuid())});
  for (auto& sender : {c, client(), c}) ASSERT_TRUE(sender->save(*g));
  EXPECT_THAT(itemsOf(server_, groceries_),
              ElementsAre(ServerItem{"2 cups flour", false}, ServerItem{"Bread", false},
                          ServerItem{"2 Milk", true}, ServerItem{"Apples", false}));
  EXPECT_EQ(serverItemOf(server_, groceries_, g->items.back().details->id)["note"], "Apples");
}

// Mealie merges a created item into an equal open one and answers with that
// one updated: no error, and the item is not created again by this client.
TEST_F(MealieClientTest, ACreateTheServerMergesIsNotSentAgain) {
  addSamples();
  auto c = client();
  const int64_t id = listIdFromUuid(groceries_);
  Item bread{"", "Bread", 0, false, withId(newUuid())};
  auto g = c->load(id);
  ASSERT_TRUE(g);
  g->items.push_back(bread);
  Status saved = c->save(*g);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_THAT(itemsOf(server_, groceries_),
              ElementsAre(ServerItem{"2 cups flour", false}, ServerItem{"Bread", false},
                          ServerItem{"2 Milk", true}));
  // The same change once more (read again first, as a synchronisation does).
  g = c->load(id);
  ASSERT_TRUE(g);
  g->items.push_back(bread);
  server_.clearRequests();
  ASSERT_TRUE(c->save(*g));
  EXPECT_THAT(paths(server_), IsEmpty());
  EXPECT_THAT(itemsOf(server_, groceries_),
              ElementsAre(ServerItem{"2 cups flour", false}, ServerItem{"Bread", false},
                          ServerItem{"2 Milk", true}));
}

// A list created with a marker, created again (its answer lost), is the one
// list; the marker is kept in its extras.
TEST_F(MealieClientTest, AMarkedListCreatedTwiceIsOneList) {
  addSamples();
  const std::string marker = newUuid();
  auto first = client()->addMarkedList("Weekend", marker);
  ASSERT_TRUE(first) << first.error().message();
  server_.clearRequests();
  auto second = client()->addMarkedList("Weekend", marker);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->details, first->details);
  EXPECT_EQ(first->details->marker, marker);
  for (const auto& r : server_.requests()) EXPECT_NE(r.method, "POST") << r.path;
  int weekends = 0;
  for (const auto& l : server_.modernLists()) {
    if (l["name"] != "Weekend") continue;
    ++weekends;
    EXPECT_EQ(l["extras"]["cartlyMarker"], marker);
  }
  EXPECT_EQ(weekends, 1);
  // Another marker is another list.
  auto other = client()->addMarkedList("Weekend", newUuid());
  ASSERT_TRUE(other);
  EXPECT_NE(other->id, first->id);
}

TEST_F(MealieClientTest, OfflineEditsReachTheServerAndALapsedTokenSignsInAgainOnce) {
  addSamples();
  auto store = newStore(std::make_shared<NoNetworkClient>(), newVolatileMemoryDb("test"));
  // Offline: a new list and an item for it, nothing sent.
  List weekend = newList("Weekend");
  weekend.items = {{"", "Coffee", 0, false}, {"", "Croissants", 0, true}};
  ASSERT_TRUE(store->save(weekend));
  EXPECT_EQ(server_.requestCount(), 0u);

  auto online = client("alice", "correct horse");
  ASSERT_NE(online, nullptr);
  EXPECT_EQ(server_.requestsTo("/api/auth/token").size(), 1u);
  // The server forgets the token: the next list request gets a 401 once.
  server_.inject("", std::string(kHouseholds) + "/lists",
                 FakeMealie::Fault::answer(401, R"({"detail":"Unauthorized"})"), 1);
  store->setClient(online);
  store->setOnline(true);
  Status st = store->syncNow();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(server_.requestsTo("/api/auth/token").size(), 2u);
  std::string weekendId;
  for (const auto& l : server_.modernLists())
    if (l["name"] == "Weekend") weekendId = l["id"];
  ASSERT_FALSE(weekendId.empty());
  EXPECT_THAT(itemsOf(server_, weekendId),
              UnorderedElementsAre(ServerItem{"Coffee", false}, ServerItem{"Croissants", true}));
  EXPECT_EQ(store->lists().size(), 3u);
  store->bye();
}

TEST_F(ModernSyncTest, AListDeletedOnTheServerDropsItsChangeAndTheRestGoesOn) {
  List p = local("Party");
  p.items.push_back({"", "Cake", 0, false});
  ASSERT_TRUE(store_->save(p));
  List g = local("Groceries");
  g.items.push_back({"", "Tea", 0, false});
  ASSERT_TRUE(store_->save(g));
  server_.removeModernList(party_);
  sync();
  EXPECT_EQ(store_->lists().count("Party"), 0u);
  EXPECT_EQ(itemsOf(server_, groceries_).back(), (ServerItem{"Tea", false}));
}

}  // namespace
}  // namespace cartly
