// The client and the store against what Mealie v3 changed (the fake in its
// v3 mode, and v1 and v2 beside it where every version must agree): typed
// items read as typed, items merged across units landing once with Mealie's
// result shown, and the live poll going on when its filter is refused.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lists/records.h"
#include "net/sign_in.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_mealie.h"
#include "testing/log_capture.h"

namespace cartly {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kToken = "long-lived-token-0123456789";

std::string basePath(MealieApi api) {
  return api == MealieApi::kV1 ? "/api/groups/shopping" : "/api/households/shopping";
}

// A store over a client signed in to the fake.
struct Engine {
  std::shared_ptr<Client> client;
  std::shared_ptr<VolatileMemoryDb> db = std::make_shared<VolatileMemoryDb>("cartly-db");
  std::shared_ptr<Store> store;

  explicit Engine(const FakeMealie& server) {
    client = *signIn({.serverUrl = server.url(), .password = kToken});
    store = newStore(client, db, {.flushInterval = std::chrono::hours(1)});
    store->setOnline(true);
  }

  List list(const std::string& name) const {
    for (auto& [key, l] : store->lists()) {
      if (l.name == name) return l;
    }
    ADD_FAILURE() << "no list " << name;
    return {};
  }
};

std::vector<std::string> texts(const List& list) {
  std::vector<std::string> out;
  for (const Item& item : list.items) out.push_back(item.text);
  return out;
}

std::vector<std::string> displays(const FakeMealie& server, const std::string& listId) {
  std::vector<std::string> out;
  const json list = server.modernList(listId).value();
  for (const json& item : list["listItems"]) {
    out.push_back(item["display"].get<std::string>());
  }
  return out;
}

// The writes (anything but a GET) the server was sent.
std::vector<std::string> writes(const FakeMealie& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) {
    if (r.method != "GET") out.push_back(r.method + " " + r.path);
  }
  return out;
}

// An item typed in the window: its text, and an id to find it again.
Item typed(const std::string& text) {
  return Item{.text = text, .details = ItemDetails{.id = newUuid()}};
}

class TypedItemsTest : public ::testing::TestWithParam<MealieApi> {};

// What a user types reads the same on Mealie's page and back here, on every
// version; an item made elsewhere reads as that version shows it (v3 shows a
// note's quantity of 1).
TEST_P(TypedItemsTest, ReadAsTyped) {
  FakeMealie server(0, GetParam());
  server.addToken(kToken);
  std::string groceries = server.addModernList("Groceries");
  server.addModernItem(groceries, {{"note", "Milk"}, {"quantity", 1}});
  Engine engine(server);
  ASSERT_TRUE(engine.store->syncNow());
  const std::string milk = GetParam() == MealieApi::kV3 ? "1 Milk" : "Milk";
  EXPECT_THAT(texts(engine.list("Groceries")), ElementsAre(milk));

  List mine = engine.list("Groceries");
  for (const char* text : {"Bread", "3 lemons", "1 cup sugar", "½ Cabbage"}) {
    mine.items.push_back(typed(text));
  }
  ASSERT_TRUE(engine.store->save(mine));
  ASSERT_TRUE(engine.store->syncNow());
  const std::vector<std::string> expected = {milk, "Bread", "3 lemons", "1 cup sugar", "½ Cabbage"};
  EXPECT_EQ(displays(server, groceries), expected);
  EXPECT_EQ(texts(engine.list("Groceries")), expected);

  // A quick edit of a typed item's text is what the user typed, too.
  mine = engine.list("Groceries");
  mine.items[1].text = "2 Rye bread";
  mine.items[0].text = "Oat milk";
  ASSERT_TRUE(engine.store->save(mine));
  ASSERT_TRUE(engine.store->syncNow());
  EXPECT_EQ(displays(server, groceries)[1], "2 Rye bread");
  EXPECT_EQ(displays(server, groceries)[0], "Oat milk");
}

INSTANTIATE_TEST_SUITE_P(Versions, TypedItemsTest,
                         ::testing::Values(MealieApi::kV1, MealieApi::kV2, MealieApi::kV3),
                         [](const auto& info) {
                           return std::string(info.param == MealieApi::kV1   ? "V1"
                                              : info.param == MealieApi::kV2 ? "V2"
                                                                             : "V3");
                         });

// Milk in litres and millilitres, which v3 converts into each other.
class UnitMergeTest : public ::testing::Test {
 protected:
  UnitMergeTest() {
    server_.addToken(kToken);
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
    milk_ = server_.addFood("milk");
    groceries_ = server_.addModernList("Groceries");
    bread_ = server_.addModernItem(groceries_, {{"note", "Bread"}, {"quantity", 0}});
  }

  // Synchronises twice more and says what the server was sent: nothing, once
  // a change has landed.
  std::vector<std::string> writesOfTwoMoreRounds() {
    server_.clearRequests();
    EXPECT_TRUE(engine_.store->syncNow());
    EXPECT_TRUE(engine_.store->syncNow());
    return writes(server_);
  }

  FakeMealie server_{0, MealieApi::kV3};
  std::string liter_, ml_, milk_, groceries_, bread_;
  Engine engine_{server_};
};

// An item added here that v3 merges into an open one of the same food lands
// once: the other item, in its new unit and amount, stands for it, here as
// on the server.
TEST_F(UnitMergeTest, ACreateMergedAcrossUnitsLandsOnceAsMealieMergedIt) {
  std::string open =
      server_.addModernItem(groceries_, {{"quantity", 500}, {"unitId", ml_}, {"foodId", milk_}});
  ASSERT_TRUE(engine_.store->syncNow());
  ASSERT_THAT(texts(engine_.list("Groceries")), ElementsAre("Bread", "500 ml milk"));

  List mine = engine_.list("Groceries");
  mine.items.push_back(
      Item{.text = "1 l milk",
           .quantity = 1,
           .details = ItemDetails{
               .id = newUuid(), .quantity = 1, .unitId = liter_, .foodId = milk_, .position = 2}});
  ASSERT_TRUE(engine_.store->save(mine));
  ASSERT_TRUE(engine_.store->syncNow());

  EXPECT_EQ(displays(server_, groceries_), (std::vector<std::string>{"Bread", "1.5 l milk"}));
  List shown = engine_.list("Groceries");
  EXPECT_THAT(texts(shown), ElementsAre("Bread", "1.5 l milk"));
  EXPECT_EQ(shown.items[1].details->id, open);
  EXPECT_EQ(shown.items[1].details->unitId, liter_);
  EXPECT_EQ(shown.items[1].details->quantity, 1.5);
  EXPECT_THAT(writesOfTwoMoreRounds(), IsEmpty());
  EXPECT_THAT(texts(engine_.list("Groceries")), ElementsAre("Bread", "1.5 l milk"));
}

// An untick that v3 folds into an open item (and deletes) lands once too,
// followed by a change of another item in the queue behind it.
TEST_F(UnitMergeTest, AnUntickFoldedIntoAnotherItemLandsOnce) {
  std::string open =
      server_.addModernItem(groceries_, {{"quantity", 1}, {"unitId", liter_}, {"foodId", milk_}});
  server_.addModernItem(groceries_,
                        {{"quantity", 500}, {"unitId", ml_}, {"foodId", milk_}, {"checked", true}});
  ASSERT_TRUE(engine_.store->syncNow());
  List mine = engine_.list("Groceries");
  ASSERT_THAT(texts(mine), ElementsAre("Bread", "1 l milk", "500 ml milk"));

  mine.items[2].checked = false;
  ASSERT_TRUE(engine_.store->save(mine));
  mine.items[0].checked = true;
  ASSERT_TRUE(engine_.store->save(mine));
  ASSERT_TRUE(engine_.store->syncNow());

  EXPECT_EQ(displays(server_, groceries_), (std::vector<std::string>{"Bread", "1.5 l milk"}));
  // Ticked items come last here.
  const std::vector<std::string> merged = {"1.5 l milk", "Bread"};
  List shown = engine_.list("Groceries");
  ASSERT_EQ(texts(shown), merged);
  EXPECT_FALSE(shown.items[0].checked);
  EXPECT_EQ(shown.items[0].details->id, open);
  EXPECT_TRUE(shown.items[1].checked);
  EXPECT_THAT(writesOfTwoMoreRounds(), IsEmpty());
  EXPECT_EQ(texts(engine_.list("Groceries")), merged);
}

// The client alone: an item whose untick v3 folded into another is not made
// again by a later save that still holds it, as a copy from before the
// fold does.
TEST_F(UnitMergeTest, AnItemFoldedByAnUntickIsNotSentAgain) {
  server_.addModernItem(groceries_, {{"quantity", 1}, {"unitId", liter_}, {"foodId", milk_}});
  std::string ticked = server_.addModernItem(
      groceries_, {{"quantity", 500}, {"unitId", ml_}, {"foodId", milk_}, {"checked", true}});
  auto client = engine_.client;
  ASSERT_TRUE(engine_.store->syncNow());
  const int64_t id = engine_.list("Groceries").id;
  auto read = client->load(id);
  ASSERT_TRUE(read);
  auto folded = std::ranges::find_if(read->items,
                                     [&](const Item& item) { return item.details->id == ticked; });
  ASSERT_NE(folded, read->items.end());
  folded->checked = false;
  const Item stale = *folded;
  ASSERT_TRUE(client->save(*read));
  EXPECT_EQ(displays(server_, groceries_), (std::vector<std::string>{"Bread", "1.5 l milk"}));

  // Read again, as a synchronisation does, with the stale item put back.
  read = client->load(id);
  ASSERT_TRUE(read);
  read->items.push_back(stale);
  server_.clearRequests();
  ASSERT_TRUE(client->save(*read));
  EXPECT_THAT(writes(server_), IsEmpty());
  EXPECT_EQ(displays(server_, groceries_), (std::vector<std::string>{"Bread", "1.5 l milk"}));
}

// A server that refuses the poll's filter is polled without it: said once in
// the log, and what moved still arrives, poll after poll.
TEST(V3PollTest, ARefusedFilterFallsBackToAPlainReadAndPollingGoesOn) {
  FakeMealie server(0, MealieApi::kV3);
  server.addToken(kToken);
  std::string groceries = server.addModernList("Groceries");
  std::string bread = server.addModernItem(groceries, {{"note", "Bread"}, {"quantity", 0}});
  server.addModernList("Party");
  Engine engine(server);
  ASSERT_TRUE(engine.store->syncNow());
  const std::string lists = basePath(MealieApi::kV3) + "/lists";

  // v3 takes the filter as sent.
  server.clearRequests();
  auto idle = engine.store->poll();
  ASSERT_TRUE(idle) << idle.error().message();
  EXPECT_THAT(idle->changed, IsEmpty());
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_THAT(server.requests()[0].query, HasSubstr("queryFilter=updateAt"));

  testing::LogCapture log;
  server.inject("GET", lists,
                FakeMealie::Fault::answer(400, R"({"detail":"invalid query string"})"), 1);
  for (const char* note : {"Rye bread", "Spelt bread", "Oat bread"}) {
    SCOPED_TRACE(note);
    server.patchModernItem(bread, {{"note", note}});
    server.clearRequests();
    auto polled = engine.store->poll();
    ASSERT_TRUE(polled) << polled.error().message();
    ASSERT_EQ(polled->changed.size(), 1u);
    EXPECT_THAT(texts(engine.list("Groceries")), ElementsAre(note));
    // The summaries without a filter, then only the list that moved.
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_THAT(requests.back().path, HasSubstr("/lists/" + groceries));
    EXPECT_THAT(requests[requests.size() - 2].query, Not(HasSubstr("queryFilter")));
  }
  auto said = log.texts();
  EXPECT_EQ(std::count_if(said.begin(), said.end(),
                          [](const std::string& line) {
                            return line.find("refused the live poll's filter") != std::string::npos;
                          }),
            1);
}

}  // namespace
}  // namespace cartly
