// The current Mealie API's wire forms: list ids derived from UUIDs, items as
// the engine sees them, the item operations a save turns into, and what an
// about answer says of the server.
#include "net/mealie_api.h"

#include <functional>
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
  // The checks above compare two results of the same function and would still pass if the whole
  // derivation changed; this literal is what catches that. If it fails, it is the code that must
  // go back, since new ids would no longer match the stored ones.
  EXPECT_EQ(pinned, 775557759252870);

  // The fixed seed gives the same draws on each run, so a failure can be repeated.
  std::mt19937_64 rng(42);
  std::set<int64_t> seen;
  for (int i = 0; i < 20000; ++i) {
    // Two 64-bit draws make the 32 digits of a UUID without dashes. The padding to 16 digits
    // matters: a small draw would otherwise print shorter and the text would no longer have a
    // UUID's length.
    std::string uuid = fmt::format("{:016x}{:016x}", rng(), rng());
    int64_t id = listIdFromUuid(uuid);
    // ASSERT leaves the test at the first id out of range instead of reporting the same fault up
    // to 20000 times. Zero is out of range as well as the negatives.
    ASSERT_GE(id, 1);
    ASSERT_LE(id, kMaxDerivedId);
    // A double holds whole numbers exactly up to 2^53; above that, neighbouring ids could fall
    // together when a number passes through one.
    EXPECT_EQ(static_cast<int64_t>(static_cast<double>(id)), id);  // survives a double
    seen.insert(id);
  }
  // 20000 ids form about 2 * 10^8 pairs. Spread over nearly 2^53 values, the chance of even one
  // repeat is a few in 10^8, so a repeat here points to a derivation that loses bits, not to bad
  // luck.
  EXPECT_EQ(seen.size(), 20000u);
}

TEST(ListIdTest, TwoListsWithOneIdAreAnErrorNamingBoth) {
  // The first two summaries share the id 42 under different UUIDs, which is the clash the check
  // must find; the third has 43 and clashes with neither.
  ListSummary a{"aaaaaaaa-0000-0000-0000-000000000001", "Groceries", "", 42, "", ""};
  ListSummary b{"bbbbbbbb-0000-0000-0000-000000000002", "Party", "", 42, "", ""};
  ListSummary c{"cccccccc-0000-0000-0000-000000000003", "Hardware", "", 43, "", ""};
  EXPECT_TRUE(checkDistinctIds({a, c}));
  // The clashing pair stands first and last with another list between them, so a check that
  // compares neighbours alone would miss it.
  Status st = checkDistinctIds({a, c, b});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("Groceries"));
  EXPECT_THAT(st.error().message(), HasSubstr("Party"));
}

// Both written forms pass, with the dashes at their usual places or with none at all.
TEST(UuidTest, OnlyUuidTextsPass) {
  for (std::string_view ok :
       {"5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11", "5f0ba8a45b5e4d679b061c2f2f9a3e11"}) {
    EXPECT_TRUE(isUuid(ok)) << ok;
  }
  // Each near miss breaks one rule: a digit short, a dash after the end, the right length but with
  // "?" as its last character, or a dash before 32 good digits. Neither counting characters nor
  // dropping the dashes first would be enough to refuse them all.
  for (std::string_view bad :
       {"", "1", "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e1", "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11-",
        "../../admin", "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e1?",
        "-5f0ba8a45b5e4d679b061c2f2f9a3e11"}) {
    EXPECT_FALSE(isUuid(bad)) << bad;
  }
}

// The details of an item made here: an id alone.
ItemDetails withId(std::string id) {
  // The other fields keep their defaults, so a test that needs a position or a unit has to set it
  // afterwards.
  ItemDetails details;
  details.id = std::move(id);
  return details;
}

// `item` without its details.
Item plain(Item item) {
  // Item's comparison takes in the details too, so they are dropped where a test looks at label,
  // text, quantity and ticked state alone. The parameter is a copy; the caller's item keeps its
  // details.
  item.details.reset();
  return item;
}

TEST(ItemFormTest, DisplayQuantityLabelAndCheckedAsTheEngineSeesThem) {
  // The wanted items read label, text, quantity, checked. An empty display gives way to the note.
  // Quantities are rounded to whole numbers, 0.4 to 0 and 1.5 to 2, and 1e300 is capped at
  // kMaxDerivedId, because converting a double that doesn't fit an integer is undefined. Members
  // of the wrong type count as absent: the text "3" gives 0 and "yes" gives unticked.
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
  for (const auto& c : cases) EXPECT_EQ(plain(toItem(c.item)), c.want) << c.item.dump();

  // The details: identity, structure and stamp ("updatedAt", "updateAt" on
  // v1; a stamp of its own where the server gave none).
  json food = {{"id", "i1"},
               {"quantity", 1.75},
               {"note", "sifted"},
               {"unitId", "u1"},
               {"foodId", "f1"},
               {"labelId", "l1"},
               {"position", 3},
               {"display", "x"},
               {"extras", {{"k", 1}}},
               {"unit", {{"id", "u1"}}},
               {"updatedAt", "2026-12-16T08:00:00"}};
  // The fields are, in order, id, quantity, note, unitId, foodId, labelId, position and stamp. The
  // quantity stays 1.75 here, whereas the item's own quantity is the rounded one.
  EXPECT_EQ(toItem(food).details,
            (ItemDetails{"i1", 1.75, "sifted", "u1", "f1", "l1", 3, "2026-12-16T08:00:00"}));
  // Null ids and a null note read as empty texts, and the missing quantity and position as 0.
  json bare = {{"id", "i2"},
               {"unitId", nullptr},
               {"foodId", nullptr},
               {"note", nullptr},
               {"updateAt", "v1"}};
  EXPECT_EQ(toItem(bare).details, (ItemDetails{"i2", 0, "", "", "", "", 0, "v1"}));
  // With neither stamp member present the stamp is "-", which differs from an empty one.
  EXPECT_EQ(toItem(json{{"id", "i3"}}).details->stamp, "-");
}

// The text serves as both note and display, and the quantity is always 1. The display therefore
// doesn't lead with the quantity unless the text passed in does; tests that depend on this replace
// the members themselves.
json serverItem(std::string id, std::string text, bool checked, int position) {
  return {{"id", std::move(id)}, {"note", text},         {"display", text},
          {"checked", checked},  {"position", position}, {"quantity", 1.0}};
}

constexpr const char* kList = "11111111-1111-1111-1111-111111111111";
// The number is padded to eight digits so that the result has a UUID's form, for example
// 00000003-0000-0000-0000-000000000000 for 3. planItems passes over items whose id lacks that
// form, so a shorter text would make tests pass or fail for the wrong reason.
std::string idN(int n) {
  return fmt::format("{:08d}-0000-0000-0000-000000000000", n);
}

TEST(ItemPlanTest, OnlyWhatChangedIsSent) {
  // The food item carries references, extras and a nested food that a plain target item says
  // nothing about. They are here to show that an update hands them back untouched.
  json food = serverItem(idN(1), "2 cups flour", false, 0);
  food["foodId"] = idN(90);
  food["food"] = {{"id", idN(90)}, {"name", "flour"}};
  food["unitId"] = idN(91);
  food["labelId"] = idN(92);
  food["recipeReferences"] = json::array({{{"recipeId", idN(93)}, {"recipeQuantity", 2}}});
  food["extras"] = {{"k", "v"}};
  // Milk is on the list twice, once unticked and once ticked, so text alone doesn't tell which
  // target belongs to which item.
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
  // The sizes are asserted before the elements are read, as indexing an empty vector is undefined.
  ASSERT_EQ(plan.updates.size(), 1u);
  json expected = food;
  // The target asks for quantity 2 while the server holds 1.0, and the expected update keeps 1.0.
  // A target without details, matched by its text, passes on its ticked state and not its rounded
  // quantity.
  expected["checked"] = true;
  EXPECT_EQ(plan.updates[0], expected);  // the whole item, only "checked" changed
  // The same from the item as read, recipe names and all: they go back as
  // the server's references they came from.
  Item ticked = toItem(food);
  ticked.details->recipes = {"Pancakes"};
  ticked.checked = true;
  ItemPlan fromRead = planItems(kList, {food}, {ticked});
  ASSERT_EQ(fromRead.updates.size(), 1u);
  EXPECT_EQ(fromRead.updates[0], expected);
  ASSERT_EQ(plan.creates.size(), 1u);
  // The last item on the list is at position 3, so the new one goes to 4. The objects must be
  // equal as a whole, so a member too many fails as well as one missing; whole and fractional
  // numbers of the same value compare equal.
  EXPECT_EQ(plan.creates[0], (json{{"shoppingListId", kList},
                                   {"note", "Bread"},
                                   {"display", "Bread"},
                                   {"quantity", 0},
                                   {"isFood", false},
                                   {"disableAmount", true},
                                   {"checked", false},
                                   {"position", 4}}));
  // The ticked Milk, number 4, must not turn up here: the second Milk among the targets has
  // claimed it.
  EXPECT_THAT(plan.deletes, ElementsAre(idN(3)));
}

TEST(ItemPlanTest, DuplicatesAndNothingToDo) {
  std::vector<json> current = {serverItem(idN(1), "Milk", true, 0),
                               serverItem(idN(2), "Milk", false, 1)};
  // Same items in another order and state pairing: nothing to send.
  EXPECT_TRUE(planItems(kList, current, {{"", "Milk", 1, false}, {"", "Milk", 1, true}}).empty());
  // One Milk fewer: the one whose state no target matched goes.
  ItemPlan fewer = planItems(kList, current, {{"", "Milk", 1, false}});
  // Same text with the same state is paired first, so the unticked target takes item 2 and item 1
  // is left over. Pairing by list order would untick item 1 and delete item 2, two operations
  // where one is enough.
  EXPECT_THAT(fewer.updates, IsEmpty());
  EXPECT_THAT(fewer.deletes, ElementsAre(idN(1)));
  // An item without a usable id is never addressed.
  std::vector<json> odd = {serverItem("not-an-id", "Ghost", false, 0)};
  // The target is ticked and the server's item isn't, which would normally be an update. The id
  // can't be used, so nothing is sent, and the item isn't created a second time either.
  ItemPlan ghost = planItems(kList, odd, {{"", "Ghost", 1, true}});
  EXPECT_TRUE(ghost.empty());
  // The same holds for deletion: an empty target would remove the item if it had a usable id.
  EXPECT_TRUE(planItems(kList, odd, {}).deletes.empty());
}

// An item as a read of `server` gives it.
Item readItem(const json& server) {
  return toItem(server);
}

// Each change the user can make to a structured item is sent as the server's
// item with only that field replaced; a quick edit of a note item's text
// becomes its note (and its quantity when the display led with it).
TEST(ItemPlanTest, AnItemMatchedByIdSendsOnlyWhatTheUserChanged) {
  // The three items stand for the three ways a text edit is taken. This one has a foodId, so its
  // text isn't a note and editing it sends nothing.
  json food = serverItem(idN(1), "2 cups flour", false, 0);
  food.update({{"quantity", 2.0},
               {"note", ""},
               {"foodId", idN(90)},
               {"unitId", idN(91)},
               {"labelId", idN(92)},
               {"food", {{"id", idN(90)}, {"name", "flour"}}},
               {"isFood", true},
               {"extras", {{"k", "v"}}},
               {"recipeReferences", json::array({{{"recipeId", idN(93)}}})}});
  // The display "2 Milk" is the quantity followed by the note, so an edit of the text is split
  // back into both.
  json milk = serverItem(idN(2), "2 Milk", false, 1);
  milk.update({{"note", "Milk"}, {"quantity", 2.0}, {"labelId", idN(92)}});
  // The quantity is 1.0 but the display doesn't begin with it, so an edited text goes whole into
  // the note and the quantity stays.
  json bread = serverItem(idN(3), "Bread", false, 2);
  struct Case {
    const char* what;
    // This has to be a reference: the loop compares its address with those of the three items to
    // find which one to replace by the edited item. A copy would match none of them and the edit
    // would never reach the target.
    const json& server;
    std::function<void(Item&)> edit;
    json changes;  // the fields the update replaces; null: no update
  } cases[] = {
      {"tick", food, [](Item& i) { i.checked = true; }, {{"checked", true}}},
      {"note", food, [](Item& i) { i.details->note = "sifted"; }, {{"note", "sifted"}}},
      {"quantity", food, [](Item& i) { i.details->quantity = 1.75; }, {{"quantity", 1.75}}},
      {"unit", food, [](Item& i) { i.details->unitId = idN(95); }, {{"unitId", idN(95)}}},
      {"no unit", food, [](Item& i) { i.details->unitId.clear(); }, {{"unitId", nullptr}}},
      {"food", food, [](Item& i) { i.details->foodId = idN(96); }, {{"foodId", idN(96)}}},
      {"label", food, [](Item& i) { i.details->labelId = idN(97); }, {{"labelId", idN(97)}}},
      {"position", food, [](Item& i) { i.details->position = 7; }, {{"position", 7}}},
      {"a food item's text", food, [](Item& i) { i.text = "3 cups flour"; }, nullptr},
      {"the rounded quantity", food, [](Item& i) { i.quantity = 9; }, nullptr},
      {"a note's text", bread, [](Item& i) { i.text = "Rye bread"; }, {{"note", "Rye bread"}}},
      {"a note's text led by its quantity",
       milk,
       [](Item& i) { i.text = "3 Milk"; },
       {{"note", "Milk"}, {"quantity", 3.0}}},
      {"a note's text led by a fraction",
       milk,
       [](Item& i) { i.text = "1 ½ Oat milk"; },
       {{"note", "Oat milk"}, {"quantity", 1.5}}},
      {"a note's quantity removed", milk, [](Item& i) { i.text = "Milk"; }, {{"quantity", 0.0}}},
      {"nothing", milk, [](Item&) {}, nullptr},
  };
  // Traced for the Milk item: "3 Milk" splits into 3 and "Milk", and "1 ½ Oat milk" into 1.5 and
  // "Oat milk". Plain "Milk" has no leading amount, so the quantity becomes 0 and the note is
  // unchanged.
  for (const auto& c : cases) {
    Item item = readItem(c.server);
    c.edit(item);
    // Matched by id whatever the text, among the others in another order.
    std::vector<Item> target;
    for (const json* other : {&food, &milk, &bread}) {
      target.push_back(other == &c.server ? item : readItem(*other));
    }
    // The server's items come in the reverse order of the targets, so pairing by place would match
    // food with bread. The same edit planned for the item alone must give the same updates, which
    // shows that the neighbours have no influence.
    ItemPlan plan = planItems(kList, {bread, milk, food}, target);
    ItemPlan only = planItems(kList, {c.server}, {item});
    EXPECT_EQ(plan.updates, only.updates) << c.what;
    EXPECT_TRUE(plan.creates.empty() && plan.deletes.empty()) << c.what;
    if (c.changes.is_null()) {
      EXPECT_TRUE(only.updates.empty()) << c.what << ": " << json(only.updates).dump();
      continue;
    }
    json expected = c.server;
    // json::update replaces the named members and leaves the others. A cleared unit is therefore
    // expected as an explicit null, not as a missing member, and the display stays the old one
    // even where the note or quantity changes.
    expected.update(c.changes);
    EXPECT_THAT(only.updates, ElementsAre(expected)) << c.what;
  }
}

TEST(ItemPlanTest, ItemsWithDetailsAreCreatedWithTheirIdAndStructure) {
  json bread = serverItem(idN(3), "Bread", false, 4);
  // New items come after the list's last, as the session places them.
  Item typed{"", "Apples", 0, false, withId(idN(10))};
  typed.details->position = 5;
  // In the details the unit, 91, comes before the food, 90; swapped, both would still be valid
  // ids. Having them makes this a food item: the text is sent as display only, the note stays
  // empty, and the label goes out by its id, not as "Bakery".
  Item copied{"Bakery", "2 cups flour", 2, true,
              ItemDetails{idN(11), 2, "", idN(91), idN(90), idN(92), 6, "{}"}};
  // A new item whose id is also on an item matched already is not made twice.
  Item twin{"", "Bread again", 0, false, withId(idN(3))};
  Item known = readItem(bread);
  ItemPlan plan = planItems(kList, {bread}, {known, typed, copied, twin});
  EXPECT_TRUE(plan.updates.empty());
  EXPECT_TRUE(plan.deletes.empty());
  // The creates must follow the order of the targets. The first object has no unitId, foodId or
  // labelId, so sending those as null would fail the comparison.
  EXPECT_THAT(plan.creates, ElementsAre(json{{"shoppingListId", kList},
                                             {"id", idN(10)},
                                             {"note", "Apples"},
                                             {"display", "Apples"},
                                             {"quantity", 0},
                                             {"isFood", false},
                                             {"disableAmount", true},
                                             {"checked", false},
                                             {"position", 5}},
                                        json{{"shoppingListId", kList},
                                             {"id", idN(11)},
                                             {"note", ""},
                                             {"display", "2 cups flour"},
                                             {"quantity", 2},
                                             {"isFood", true},
                                             {"disableAmount", false},
                                             {"unitId", idN(91)},
                                             {"foodId", idN(90)},
                                             {"labelId", idN(92)},
                                             {"checked", true},
                                             {"position", 6}}));
  // Once the server holds it, a new item's details (an id alone) change
  // nothing of it: a create sent again finds it there.
  json made = plan.creates[0];
  made["display"] = "Apples";
  // The typed item's details hold an empty note while the server's item has "Apples". Taking that
  // difference for an edit would blank the note whenever the same save is repeated.
  EXPECT_TRUE(planItems(kList, {bread, made}, {known, typed}).empty());
}

TEST(ItemPlanTest, LeadingAmounts) {
  // An amount may be whole, decimal, a fraction or a mixed number, with or without a space before
  // a fraction sign, and with raised and lowered digits around either kind of slash: "1 ³/₄ cups"
  // gives 1 + 3/4 = 1.75. In "1 2 eggs" the second number is no fraction, so it stays in the rest.
  // Spaces after the amount are dropped, those at the end of the text are kept.
  struct Case {
    std::string_view text;
    double amount;
    std::string_view rest;
  } cases[] = {
      {"2 Milk", 2, "Milk"},           {"1.5 cups flour", 1.5, "cups flour"},
      {"1/2 lemon", 0.5, "lemon"},     {"½ lemon", 0.5, "lemon"},
      {"1 ½ lemons", 1.5, "lemons"},   {"1½ lemons", 1.5, "lemons"},
      {"1 1/2 lemons", 1.5, "lemons"}, {"1 ³/₄ cups", 1.75, "cups"},
      {"³⁄₄ cup", 0.75, "cup"},        {"12", 12, ""},
      {"2  eggs ", 2, "eggs "},        {"1 2 eggs", 1, "2 eggs"},
  };
  for (const auto& c : cases) {
    auto got = parseLeadingAmount(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_DOUBLE_EQ(got->amount, c.amount) << c.text;
    EXPECT_EQ(got->rest, c.rest) << c.text;
  }
  // The amount must end at a space or at the end of the text. Without that rule "7up" would become
  // seven of "up"; a slash with no number before it is no fraction.
  for (std::string_view none : {"", "Milk", "2x Milk", "½x", "/2 a", "7up"}) {
    EXPECT_FALSE(parseLeadingAmount(none)) << none;
  }
}

TEST(PageTest, SummariesAndItemsAreReadAsTheEngineSeesThem) {
  // The first summary holds an "id" inside extras and another inside labelSettings. A reader that
  // took members by name without minding their depth would take one of those for the list's own.
  auto summaries = parseSummaryPage(R"({"page":1,"per_page":-1,"total":2,"total_pages":3,
    "items":[{"id":"5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11","name":"Groceries","groupId":"x",
              "extras":{"id":"not this"},"labelSettings":[{"id":"nor this"}],
              "updatedAt":"2026-12-16T08:00:00"},
             {"id":"6f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11","name":null,"updateAt":"v1 stamp",
              "createdAt":"made","extras":{"cartlyMarker":"m1"}}],
    "next":null,"previous":null})");
  ASSERT_TRUE(summaries) << summaries.error().message();
  EXPECT_EQ(summaries->totalPages, 3);
  ASSERT_EQ(summaries->summaries.size(), 2u);
  EXPECT_EQ(summaries->summaries[0].name, "Groceries");
  EXPECT_EQ(summaries->summaries[0].updatedAt, "2026-12-16T08:00:00");
  EXPECT_EQ(summaries->summaries[0].id, listIdFromUuid("5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11"));
  // A null name reads as an empty one and the list is kept; a name of the wrong type, further
  // down, gets its list skipped.
  EXPECT_EQ(summaries->summaries[1].name, "");
  EXPECT_EQ(summaries->summaries[1].updatedAt, "v1 stamp");
  EXPECT_EQ(summaries->summaries[0].marker, "");
  EXPECT_EQ(summaries->summaries[1].marker, "m1");
  EXPECT_EQ(summaries->summaries[1].createdAt, "made");

  auto items = parseItemPage(R"({"page":1,"total_pages":1,"items":[
    {"id":"a","shoppingListId":"L1","position":2,"display":"2 Milk","note":"Milk","quantity":2.0,
     "checked":true,"label":{"name":"Dairy","color":"#fff"},"food":{"name":"not a label"},
     "labelId":"l1", "unitId":null, "foodId":"f1", "extras":{"x":[1, 2.50]},
     "updatedAt":"2026-12-16T09:00:00"},
    {"shoppingListId":"L2","position":"odd","display":"","note":"Bread","quantity":null,
     "checked":"yes","label":null}]})");
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->items.size(), 2u);
  EXPECT_EQ(items->items[0].listId, "L1");
  EXPECT_EQ(items->items[0].position, 2);
  // The label is the name inside "label"; the food's name beside it must not be taken for it.
  EXPECT_EQ(plain(items->items[0].item), (Item{"Dairy", "2 Milk", 2, true}));
  EXPECT_EQ(plain(items->items[1].item), (Item{"", "Bread", 0, false}));
  EXPECT_EQ(items->items[0].item.details,
            (ItemDetails{"a", 2, "Milk", "", "f1", "l1", 2, "2026-12-16T09:00:00"}));
  EXPECT_EQ(items->items[1].item.details->stamp, "-");
  // Members of the wrong kind are the item's fault, the first one named.
  EXPECT_EQ(items->items[0].fault, "");
  // "checked" is of the wrong type too but comes later in the text, so it isn't the one reported.
  // The item is still read, with 0 and unticked in place of what couldn't be used. A null is no
  // such fault: the first item has a null unitId and an empty fault.
  EXPECT_EQ(items->items[1].fault, R"("position" is "odd", not a number)");
  // A whole list reads its items the same way, in order, with the list's
  // identity.
  auto full = parseFullList(R"({"id":"5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11","name":"G",
    "createdAt":"c","extras":{"cartlyMarker":"m"},"listItems":[
    {"id":"b","position":5, "note":"Tea"}, {"id":"a","position":1,"quantity":2.0}]})");
  ASSERT_TRUE(full) << full.error().message();
  List list = toList(full->summary, full->items);
  EXPECT_EQ(list.details, (ListDetails{"5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11", "c", "m"}));
  ASSERT_EQ(list.items.size(), 2u);
  // The answer gives "b" at position 5 before "a" at position 1; toList puts them in order of
  // position.
  EXPECT_EQ(list.items[0].details->id, "a");
  EXPECT_EQ(list.items[1].details, (ItemDetails{"b", 0, "Tea", "", "", "", 5, "-"}));
  EXPECT_FALSE(parseFullList("{\"id\":"));

  // An answer without an items array is an error, not an empty page, so a reader can't mistake it
  // for a server that holds no lists. An entry that isn't an object fails the page as well, as
  // does text that breaks off.
  for (std::string_view bad :
       {"", "[]", R"({"page":1})", R"({"items":{}})", R"({"items":[1]})", "{\"items\":["}) {
    EXPECT_FALSE(parseSummaryPage(bad)) << bad;
  }
  // A summary the engine can't take is one list's fault: named, not taken.
  auto skipping = parseSummaryPage(
      R"({"page":1,"total_pages":1,"total":3,"items":[{"id":"../../x","name":"A"},)"
      R"({"id":"5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11","name":["B"]},)"
      R"({"id":"6f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11","name":"C"}]})");
  ASSERT_TRUE(skipping) << skipping.error().message();
  EXPECT_EQ(skipping->total, 3);
  // The ids count the skipped lists too, three here against one summary, so a list that couldn't
  // be read can still be told from one that is gone.
  EXPECT_EQ(skipping->ids.size(), 3u);
  ASSERT_EQ(skipping->summaries.size(), 1u);
  EXPECT_EQ(skipping->summaries[0].name, "C");
  ASSERT_EQ(skipping->skipped.size(), 2u);
  EXPECT_EQ(skipping->skipped[0].name, "A");
  // The id was what failed, so there is no UUID to give and the name has to identify the list. The
  // second one has a good id and keeps it.
  EXPECT_EQ(skipping->skipped[0].uuid, "");
  EXPECT_EQ(skipping->skipped[0].reason, R"(its "id" is "../../x", not a list id)");
  EXPECT_EQ(skipping->skipped[1].uuid, "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11");
  EXPECT_EQ(skipping->skipped[1].reason, R"(its "name" is an array, not a text)");
  // A wrong member is one item's fault, but an entry that isn't an object fails the whole page.
  EXPECT_FALSE(parseItemPage(R"({"items":[1]})"));
}

// A list's label order and the names of its recipes, as both readers take
// them from what Mealie answers (the list names its recipes, an item refers
// to them by id); the items' recipes by those names.
TEST(PageTest, LabelOrderAndRecipeNamesComeFromTheList) {
  // The label settings come out of order, bakery at 1 before produce at 0, and one has no label
  // id. One recipe reference has no recipe and so no name. Both incomplete entries must be left
  // out of what is read.
  const std::string list = R"({"id":"5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11","name":"G",
    "labelSettings":[
      {"shoppingListId":"x","labelId":"bakery","position":1,"id":"s2","label":{"name":"Bakery"}},
      {"shoppingListId":"x","labelId":"produce","position":0,"id":"s1","label":{"name":"Produce"}},
      {"labelId":null,"position":2}],
    "recipeReferences":[
      {"id":"r1","shoppingListId":"x","recipeId":"pancakes","recipeQuantity":1.0,
       "recipe":{"id":"pancakes","name":"Pancakes","slug":"pancakes","tags":[]}},
      {"id":"r2","recipeId":"waffles","recipeQuantity":2.0,"recipe":{"name":"Waffles"}},
      {"id":"r3","recipeId":"nameless","recipe":null}],
    "listItems":[
      {"id":"a","position":0,"note":"flour","recipeReferences":[
        {"recipeId":"waffles","recipeQuantity":0.0,"recipeScale":1.0,"id":"x1"},
        {"recipeId":"pancakes","recipeQuantity":0.0,"recipeScale":1.0,"id":"x2"},
        {"recipeId":"waffles","id":"x3"}, {"recipeId":"unknown","id":"x4"}]},
      {"id":"b","position":1,"note":"salt","recipeReferences":[]}]})";
  const std::vector<std::string> order{"produce", "bakery"};
  const std::vector<std::pair<std::string, std::string>> names{{"pancakes", "Pancakes"},
                                                               {"waffles", "Waffles"}};

  auto full = parseFullList(list);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->summary.labelOrder, order);
  EXPECT_EQ(full->summary.recipeNames, names);
  List read = toList(full->summary, full->items);
  EXPECT_EQ(read.details->labelOrder, order);
  ASSERT_EQ(read.items.size(), 2u);
  // The item refers to waffles, pancakes, waffles and unknown. The names follow the item's order,
  // not the list's; the repeat is dropped and the id the list has no name for is left out.
  EXPECT_EQ(read.items[0].details->recipes, (std::vector<std::string>{"Waffles", "Pancakes"}));
  EXPECT_TRUE(read.items[1].details->recipes.empty());

  // The same text is wrapped as a page of one list, so that both parsers are held to the same
  // label order and names.
  auto page = parseSummaryPage(R"({"page":1,"total_pages":1,"items":[)" + list + "]}");
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->summaries.size(), 1u);
  EXPECT_EQ(page->summaries[0].labelOrder, order);
  EXPECT_EQ(page->summaries[0].recipeNames, names);

  auto items = parseItemPage(R"({"page":1,"total_pages":1,"items":[
    {"id":"a","shoppingListId":"L1","note":"flour","recipeReferences":[
      {"recipeId":"waffles","recipeNote":"flour"},{"recipeId":"pancakes"}]}]})");
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->items.size(), 1u);
  // A page of items carries no recipe names, so the ids are kept until recipesNamed looks them up
  // in the list's summary.
  EXPECT_EQ(items->items[0].recipeIds, (std::vector<std::string>{"waffles", "pancakes"}));
  EXPECT_EQ(recipesNamed(page->summaries[0], items->items[0].recipeIds),
            (std::vector<std::string>{"Waffles", "Pancakes"}));
}

TEST(ServerKindTest, AboutAnswersChooseTheProtocol) {
  struct Case {
    int status;
    std::string body;
    ServerKind::Api api;
    // True where the version text gives no number, as with "nightly": kHouseholds is then a first
    // choice that may turn out wrong.
    bool mayBeGroups;
    // The two v1 versions differ here though both are kGroups, so this can't be worked out from
    // the api alone.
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
  // The status is judged before the body: a 401 that names v2.0.0 still gives kOriginal. So does a
  // version that is a number and not a text.
  for (const auto& c : cases) {
    ServerKind k = serverKindOf(c.status, c.body);
    // A 200 that isn't a JSON object is no server's about answer.
    const bool unreadable = c.status == 200 && (c.body[0] == '<' || c.body == "null");
    // What is expected here is worked out from the body, not listed in the table, so a new case
    // with another kind of unreadable body needs that condition widened. A 404 or 401 doesn't
    // count as unreadable.
    EXPECT_EQ(k.unreadable, unreadable) << c.body;
    EXPECT_EQ(k.api, c.api) << c.body;
    EXPECT_EQ(k.mayBeGroups, c.mayBeGroups) << c.body;
    EXPECT_EQ(k.stampsCoverItems, c.stamps) << c.body;
  }
}

TEST(ServerKindTest, TheVersionIsKeptPrintableAndShort) {
  // The raw strings hold JSON escapes, which the parser turns into a real newline and escape
  // character. Those two are dropped and the printable "[31m" after them stays. A hundred digits
  // are cut to 64, and an answer without a version gives an empty text.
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
