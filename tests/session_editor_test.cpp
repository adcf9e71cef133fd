// The item editor's side of the session, against the fake server's v2 mode
// through the real client: which edit a row opens, what saving an editor's
// changes does to the item and to the server's copy, undo, and when the
// units, foods and labels are read and cached.
#include <gmock/gmock.h>

#include "session/item_text.h"
#include "session_support.h"
#include "testing/fake_mealie.h"
#include "testing/signed_in.h"

namespace cartly::testing {
namespace {

using nlohmann::json;

// A server item without what moves on every write or is worked out from the
// rest (stamps, display, the food, unit and label objects).
json stored(json item) {
  // Only the ids (foodId, unitId, labelId), the quantity, the note and the like survive, so two
  // results compare equal exactly when the fields a write controls agree. Erasing a key the object
  // lacks does nothing.
  for (const char* key : {"updatedAt", "updateAt", "createdAt", "display", "food", "unit", "label",
                          "recipeReferences"})
    item.erase(key);
  return item;
}

// Each test starts signed in and synchronised with "Groceries" shown, holding one structured item
// (2 cups flour, label Bakery) and one plain note (Bread).
class SessionEditorTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    server.addUser("alice", "pw");
    dairy = server.addLabel("Dairy");
    bakery = server.addLabel("Bakery");
    cup = server.addUnit("cup", "cups");
    // Gram shows its abbreviation and refuses fractions, so 1.75 reads "1.75 g" where cup gives "1
    // ³/₄ cups".
    gram = server.addUnitWith(
        {{"name", "gram"}, {"abbreviation", "g"}, {"useAbbreviation", true}, {"fraction", false}});
    flour = server.addFood("flour");
    sugar = server.addFood("sugar");
    list = server.addModernList("Groceries");
    flourItem = server.addModernItem(list, {{"quantity", 2},
                                            {"unitId", cup},
                                            {"foodId", flour},
                                            {"labelId", bakery},
                                            {"isFood", true}});
    server.addModernItem(list, {{"note", "Bread"}});
    // The dependencies are replaced before start(), so the session connects through the real
    // client rather than the fixture's usual fake.
    deps_.signIn = realSignIn();
    // `cached` is empty unless a test fills it, so by default the catalog has to come from the
    // server.
    deps_.loadCatalog = [this]() -> std::optional<Catalog> {
      ++cacheReads;
      return cached;
    };
    deps_.saveCatalog = [this](const Catalog& c) {
      // Whoever reads `written` must take cacheMu as well.
      std::lock_guard lock(cacheMu);
      written.push_back(c);
    };
    s = &start();
    s->connect(server.url(), "alice", "pw");
    // connect() returns at once; the list can only be chosen once its synchronisation has brought
    // "Groceries" into the store.
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s->connecting(); }));
    s->chooseList("Groceries");
  }

  int row(const std::string& text) {
    const auto& items = s->shownList().items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].text == text) return static_cast<int>(i);
    ADD_FAILURE() << "no row " << text;
    return -1;
  }
  // Finds the item by its server id, since its text changes with the edits and its row may move.
  // Items without details are passed over.
  int flourRow() {
    const auto& items = s->shownList().items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].details && items[i].details->id == flourItem) return static_cast<int>(i);
    ADD_FAILURE() << "no flour item";
    return -1;
  }
  json serverItem() {
    const json items = (*server.modernList(list))["listItems"];
    for (const auto& item : items)
      if (item["id"] == flourItem) return item;
    ADD_FAILURE() << "flour item gone";
    return {};
  }
  // Opens the editor on the flour item and waits for the catalog it reads.
  void openEditor() {
    // Opening the editor is what starts the catalog read; foods no longer being empty is the sign
    // that it arrived.
    s->startEditing(flourRow());
    ASSERT_TRUE(executor_.pumpUntil([&] { return !s->catalog().foods.empty(); }));
  }
  void sync() {
    // Taken before the request, so that a changed stamp proves a newer synchronisation has
    // finished.
    const auto synced = s->syncStatus().lastSynced;
    s->syncNow();
    ASSERT_TRUE(executor_.pumpUntil([&] {
      // A new stamp alone is not enough: the round must also leave no change waiting. An error
      // ends the wait early, and the assertion below then shows it instead of a bare timeout.
      return !observer_.errors.empty() ||
             (s->syncStatus().lastSynced != synced && s->syncStatus().changesWaiting == 0);
    }));
    ASSERT_THAT(observer_.errors, ::testing::IsEmpty());
  }
  size_t catalogRequests() {
    return server.requestsTo("/api/foods").size() + server.requestsTo("/api/units").size() +
           server.requestsTo("/api/groups/labels").size();
  }

  FakeMealie server{0, MealieApi::kV2};
  std::string dairy, bakery, cup, gram, flour, sugar, list, flourItem;
  std::optional<Catalog> cached;
  int cacheReads = 0;
  std::mutex cacheMu;
  std::vector<Catalog> written;
  ListSession* s = nullptr;
};

// The shown text is the same kind of string for both rows; what decides is whether the item has
// structured fields. Only the entry counts as editing a row, so editingRow() names Bread.
TEST_F(SessionEditorTest, AStructuredItemOpensTheEditorANoteItemTheEntry) {
  observer_.events.clear();
  s->startEditing(flourRow());
  s->startEditing(row("Bread"));
  EXPECT_THAT(observer_.events,
              ::testing::ElementsAre("editor " + std::to_string(flourRow()) + " 2 cups flour",
                                     "edit " + std::to_string(row("Bread")) + " Bread"));
  EXPECT_EQ(s->editingRow(), row("Bread"));
}

TEST_F(SessionEditorTest, EachFieldChangesAloneHereAndOnTheServer) {
  openEditor();
  // The cases build on each other and their order matters: "unit" shows 1.75 because "quantity"
  // set it, and "no unit" goes back to "1 ³/₄" because gram's decimals leave with it. An unset
  // field stays untouched, while an empty id clears it, which the server stores as null.
  struct Case {
    const char* name;
    ItemEdit edit;
    const char* text;   // shown at once, and the server's display after sync
    const char* title;  // the label's name
    std::vector<std::pair<const char*, json>> changed;  // server fields
  } cases[] = {
      {"quantity", {.quantity = 1.75}, "1 ³/₄ cups flour", "Bakery", {{"quantity", 1.75}}},
      {"unit", {.unitId = gram}, "1.75 g flour", "Bakery", {{"unitId", gram}}},
      {"food", {.foodId = sugar}, "1.75 g sugar", "Bakery", {{"foodId", sugar}}},
      {"note", {.note = "fine"}, "1.75 g sugar fine", "Bakery", {{"note", "fine"}}},
      {"label", {.labelId = dairy}, "1.75 g sugar fine", "Dairy", {{"labelId", dairy}}},
      {"no unit", {.unitId = ""}, "1 ³/₄ sugar fine", "Dairy", {{"unitId", nullptr}}},
      {"no label", {.labelId = ""}, "1 ³/₄ sugar fine", "", {{"labelId", nullptr}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole item is compared with this snapshot plus the case's own fields, so a write that
    // disturbs another field fails too.
    json before = stored(serverItem());
    c.edit.itemId = flourItem;
    s->saveItemDetails(flourRow(), c.edit);
    // Checked before sync(): the text is worked out locally, and must then match the display the
    // server makes.
    EXPECT_EQ(s->shownList().items[flourRow()].text, c.text);
    EXPECT_EQ(s->shownList().items[flourRow()].title, c.title);
    sync();
    json after = serverItem();
    EXPECT_EQ(after["display"], c.text);
    json expected = before;
    for (const auto& [key, value] : c.changed) expected[key] = value;
    EXPECT_EQ(stored(after), expected);
    EXPECT_EQ(s->shownList().items[flourRow()].text, c.text);
  }
}

TEST_F(SessionEditorTest, AnEditThatChangesNothingSavesNothingAndUndoTakesAnEditBack) {
  openEditor();
  const Item original = s->shownList().items[flourRow()];
  const int queued = db_->queued;
  // Both values equal what the item already holds, so this is no change. The next call does differ
  // in quantity, but its id is not that of the row's item and it is dropped.
  s->saveItemDetails(flourRow(), {.itemId = flourItem, .quantity = 2, .unitId = cup});
  s->saveItemDetails(flourRow(), {.itemId = "not-an-item", .quantity = 5});
  EXPECT_EQ(db_->queued, queued);
  EXPECT_FALSE(s->canUndo());

  s->saveItemDetails(flourRow(), {.itemId = flourItem, .foodId = sugar, .note = "brown"});
  EXPECT_EQ(s->shownList().items[flourRow()].text, "2 cups sugar brown");
  ASSERT_TRUE(s->canUndo());
  s->undo();
  // Compares the whole item, so undo has to bring back the food id and the note, not only the
  // text.
  EXPECT_EQ(s->shownList().items[flourRow()], original);
  sync();
  EXPECT_EQ(serverItem()["display"], "2 cups flour");
}

TEST_F(SessionEditorTest, TheCatalogIsReadOnceAWhileCachedAndOfferedOffline) {
  s->startEditing(flourRow());
  ASSERT_TRUE(executor_.pumpUntil([&] { return !observer_.catalog.foods.empty(); }));
  EXPECT_EQ(cacheReads, 1);
  const Catalog& c = s->catalog();
  ASSERT_EQ(c.units.size(), 2u);
  EXPECT_EQ(c.units[1].name, "gram");
  EXPECT_EQ(c.units[1].abbreviation, "g");
  EXPECT_FALSE(c.units[1].fraction);
  ASSERT_EQ(c.labels.size(), 2u);
  // Dairy was added first, yet Bakery leads: the labels arrive ordered by name.
  EXPECT_EQ(c.labels[0].name, "Bakery");
  {
    std::lock_guard lock(cacheMu);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], c);
  }
  // Opened again soon: nothing is asked of the server or the cache.
  const size_t asked = catalogRequests();
  // One request each for foods, units and labels.
  EXPECT_EQ(asked, 3u);
  s->startEditing(flourRow());
  executor_.pump();
  EXPECT_EQ(catalogRequests(), asked);
  EXPECT_EQ(cacheReads, 1);

  // A new session offline starts from the cache, and asks no server.
  cached = c;
  s->flipOnline();
  session_.reset();
  server.clearRequests();
  // With the stored online state off, the new session does not sign in at its start, so any
  // catalog it has comes from the cache.
  settings_.onlineValue = false;
  s = &start();
  s->chooseList("Groceries");
  s->startEditing(flourRow());
  executor_.pump();
  EXPECT_EQ(s->catalog(), c);
  EXPECT_EQ(catalogRequests(), 0u);
}

TEST_F(SessionEditorTest, ANewItemFromTheEditorLandsWithItsFields) {
  observer_.events.clear();
  s->startNewItem();
  // Row -1 stands for an item that has no row yet; the trailing blank is its empty text.
  EXPECT_THAT(observer_.events, ::testing::ElementsAre("editor -1 "));
  ASSERT_TRUE(executor_.pumpUntil([&] { return !s->catalog().foods.empty(); }));
  const size_t rows = s->shownList().items.size();
  s->addDetailedItem({});  // names nothing
  EXPECT_EQ(s->shownList().items.size(), rows);

  s->addDetailedItem({.quantity = 3, .unitId = cup, .foodId = sugar, .labelId = dairy});
  ASSERT_EQ(s->shownList().items.size(), rows + 1);
  EXPECT_EQ(s->shownList().items.back().text, "3 cups sugar");
  EXPECT_EQ(s->shownList().items.back().title, "Dairy");
  EXPECT_TRUE(s->canUndo());
  sync();
  const json items = (*server.modernList(list))["listItems"];
  ASSERT_EQ(items.size(), rows + 1);
  const json& made = items.back();
  EXPECT_EQ(made["display"], "3 cups sugar");
  EXPECT_EQ(made["foodId"], sugar);
  EXPECT_EQ(made["unitId"], cup);
  EXPECT_EQ(made["labelId"], dairy);
  // Both sides must agree on the id, because later edits are matched to the item by it.
  EXPECT_EQ(made["id"], s->shownList().items.back().details->id);
}

TEST(ItemTextTest, WritesQuantitiesAndDisplaysAsTheServerDoes) {
  Catalog catalog{
      .units = {{.id = "u1", .name = "cup", .pluralName = "cups"},
                {.id = "u2",
                 .name = "gram",
                 .abbreviation = "g",
                 .useAbbreviation = true,
                 .fraction = false}},
      .foods = {{.id = "f1", .name = "egg", .pluralName = "eggs"}, {.id = "f2", .name = "flour"}}};
  struct Case {
    ItemDetails details;
    // No text can be made when the catalog lacks the food's id. Otherwise 0.5 keeps "cup"
    // singular, 0 drops the number but takes the plural "eggs", a third is cut to 0.333, and a
    // note alone hides a quantity of 1.
    std::optional<std::string> text;
  } cases[] = {
      {{.quantity = 1.75, .unitId = "u1", .foodId = "f2"}, "1 ³/₄ cups flour"},
      {{.quantity = 0.5, .unitId = "u1", .foodId = "f2"}, "¹/₂ cup flour"},
      {{.quantity = 1, .foodId = "f1"}, "1 egg"},
      {{.quantity = 0, .foodId = "f1"}, "eggs"},
      {{.quantity = 3, .note = "large", .foodId = "f1"}, "3 eggs large"},
      {{.quantity = 1.5, .unitId = "u2", .foodId = "f2"}, "1.5 g flour"},
      {{.quantity = 1.0 / 3, .unitId = "u2", .foodId = "f2"}, "0.333 g flour"},
      {{.quantity = 1, .note = "Bread"}, "Bread"},
      {{.quantity = 2, .note = "Bread"}, "2 Bread"},
      {{.quantity = 2, .foodId = "unknown"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("none"));
    EXPECT_EQ(displayText(c.details, catalog), c.text);
  }
  // v3 shows every quantity but 0, a note's too.
  struct V3Case {
    // A quantity of 0 hides the unit along with the number, leaving just "flour".
    ItemDetails details;
    const char* text;
  } v3[] = {
      {{.quantity = 1, .note = "Bread"}, "1 Bread"},
      {{.quantity = 0, .note = "Bread"}, "Bread"},
      {{.quantity = 1, .foodId = "f1"}, "1 egg"},
      {{.quantity = 0, .unitId = "u1", .foodId = "f2"}, "flour"},
  };
  for (const auto& c : v3) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(displayText(c.details, catalog, DisplayRules::kV3), c.text);
  }
  EXPECT_EQ(displayRulesOf("v3.31.0"), DisplayRules::kV3);
  // Texts with no leading number fall back to the older rules. "3x" is the exception in this loop:
  // the "v" is optional and the 3 is enough. It is compared as a std::string because comparing the
  // pointers would compare addresses.
  for (const char* before : {"v2.0.0", "v1.12.0", "develop", "", "3x"}) {
    EXPECT_EQ(displayRulesOf(before),
              before == std::string("3x") ? DisplayRules::kV3 : DisplayRules::kBeforeV3)
        << before;
  }
}

}  // namespace
}  // namespace cartly::testing
