/*
 * Checks a three-way merge: the user's local list and the server's upstream list are each held
 * against the original they started from. Lists are written as shorthand strings, turned into
 * items, merged, and compared with a wanted list built the same way. Items without details are
 * matched by text, while items with details are matched by id and then merged field by field, so
 * each kind has its own table of cases. The remaining tests set fields on items and lists
 * directly.
 */
#include "sync/merge.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/list_shorthand.h"

namespace cartly {
namespace {

// "Eggs" is open, "+Eggs" ticked, "Eggs*3" open with quantity 3
// (testing/list_shorthand.h); every list is in the group "Home".
List list(const std::vector<std::string>& specs, std::string name = "Groceries", int64_t id = 7) {
  List l = testing::makeList(std::move(name), specs, id);
  l.group = "Home";
  return l;
}

// Puts the compared fields into one string, so a mismatch prints both whole lists: "Eggs*3" in the
// default list reads "Groceries/Home/7: Eggs*3". Item details and nullItems are left out, so tests
// that care about them must compare them directly.
std::string describe(const List& l) {
  std::string out = l.name + "/" + l.group + "/" + std::to_string(l.id) + ":";
  for (const auto& it : l.items) {
    out += " " + std::string(it.checked ? "+" : "") + it.text + "*" + std::to_string(it.quantity);
    if (!it.title.empty()) out += "(" + it.title + ")";
  }
  return out;
}

TEST(Merge, CasesFromTheDesign) {
  struct Case {
    const char* what;
    // The columns run original, local, upstream, but merge takes local, original, upstream. All
    // have one type, so a swap would still compile.
    std::vector<std::string> original, local, upstream, want;
  };
  // The result keeps upstream's order with the user's additions in front. In the first case Milk
  // leads, and the ticked Eggs stay ahead of Flour although the local list has them last.
  const Case cases[] = {
      {"tick Eggs, add Milk, server gained Bread",
       {"Eggs", "Flour"},
       {"Flour", "Milk", "+Eggs"},
       {"Eggs", "Flour", "Bread"},
       {"Milk", "+Eggs", "Flour", "Bread"}},
      {"remove Apples beats the server's quantity; server's tick stands",
       {"Apples", "Salt"},
       {"Salt"},
       {"Apples*3", "+Salt"},
       {"+Salt"}},
      {"rename Milk to Oat milk", {"Milk"}, {"Oat milk"}, {"Milk*2"}, {"Oat milk"}},
      {"quantity alone is not carried", {"Eggs*6"}, {"Eggs*12"}, {"Eggs*6"}, {"Eggs*6"}},
      {"tick on an item the server removed is dropped", {"Eggs"}, {"+Eggs"}, {}, {}},
      {"both sides add Tea", {}, {"Tea"}, {"Tea"}, {"Tea", "Tea"}},
      {"nothing changed", {"Eggs"}, {"Eggs"}, {"Eggs"}, {"Eggs"}},
      {"three empty lists", {}, {}, {}, {}},
      {"only the first original item of a text is compared",
       {"Eggs", "+Eggs"},
       {"+Eggs"},
       {"Eggs", "Flour"},
       {"+Eggs", "Flour"}},
      {"every upstream item of a ticked text is ticked",
       {"Eggs"},
       {"+Eggs"},
       {"Eggs", "Flour", "Eggs"},
       {"+Eggs", "Flour", "+Eggs"}},
      {"an untick reaches the server", {"+Eggs"}, {"Eggs"}, {"+Eggs"}, {"Eggs"}},
      {"a removal takes every upstream copy", {"Eggs"}, {}, {"Eggs", "Flour", "Eggs"}, {"Flour"}},
      {"case and blanks make different items",
       {"milk"},
       {" milk", "MILK"},
       {"milk"},
       {" milk", "MILK"}},
      {"additions keep the user's order, not item order",
       {},
       {"Zucchini", "+Apples", "Bread"},
       {"Yeast"},
       {"Zucchini", "+Apples", "Bread", "Yeast"}},
  };
  for (const auto& c : cases) {
    // Local and original get names and ids of their own, while the wanted list shares upstream's.
    // As describe prints both, every case also checks that the result takes its name and id from
    // upstream.
    List got = merge(list(c.local, "mine", -1), list(c.original, "old", 3), list(c.upstream));
    EXPECT_EQ(describe(got), describe(list(c.want))) << c.what;
  }
}

TEST(Merge, AddedItemsAreCarriedWholeAndServerItemsKeepTheirFields) {
  List original = list({"Eggs"});
  List local = list({"Eggs", "Milk*2"});
  local.items[0].title = "mine";  // title changes of a kept item are not carried
  local.items[1].title = "dairy";
  List upstream = list({"Eggs*12"});
  upstream.items[0].title = "server";

  List got = merge(local, original, upstream);
  ASSERT_EQ(got.items.size(), 2u);
  // The braces fill title, text, quantity and checked. Milk is not in the original, so it counts
  // as added and brings the user's title and quantity; Eggs is in all three lists and keeps
  // upstream's title and its 12.
  EXPECT_EQ(got.items[0], (Item{"dairy", "Milk", 2, false}));
  EXPECT_EQ(got.items[1], (Item{"server", "Eggs", 12, false}));
}

// Items of a current server: "a:Eggs" is item a, "+a:Eggs" ticked, then
// space-separated fields: q=<amount> note=<text> unit=<id> food=<id>
// label=<id> pos=<n>. "Eggs" alone is an item stored without details.
Item detailed(const std::string& shorthand) {
  std::vector<std::string> words;
  // When no blank is left, find returns npos, which min cuts down to the string's size; the last
  // word is then taken and at moves past the end, which stops the loop. "a:Eggs q=6" gives
  // "a:Eggs" and "q=6".
  for (size_t at = 0; at <= shorthand.size();) {
    size_t end = std::min(shorthand.find(' ', at), shorthand.size());
    words.push_back(shorthand.substr(at, end - at));
    at = end + 1;
  }
  // The tick mark stands before the id, so it is read first, leaving "a:Eggs" as the text to
  // divide at the colon.
  Item it = testing::item(words[0]);
  if (auto colon = it.text.find(':'); colon != std::string::npos) {
    // The id must be copied out before the next line shortens the text it comes from.
    it.details = ItemDetails{.id = it.text.substr(0, colon)};
    it.text = it.text.substr(colon + 1);
  }
  for (size_t i = 1; i < words.size(); ++i) {
    auto eq = words[i].find('=');
    std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
    // Details exist only if the first word had a colon, so fields may follow only an item with an
    // id.
    ItemDetails& d = *it.details;
    // This sets the amount in the details, which may be a fraction such as 1.75; the item's own
    // quantity is not touched.
    if (key == "q") d.quantity = std::stod(value);
    if (key == "note") d.note = value;
    if (key == "unit") d.unitId = value;
    if (key == "food") d.foodId = value;
    if (key == "label") d.labelId = value;
    if (key == "pos") d.position = std::stod(value);
  }
  return it;
}

List detailedList(const std::vector<std::string>& shorthands) {
  List l = list({});
  for (const auto& shorthand : shorthands) l.items.push_back(detailed(shorthand));
  return l;
}

TEST(Merge, ItemsOfACurrentServerMergeByIdFieldByField) {
  struct Case {
    const char* what;
    std::vector<std::string> original, local, upstream, want;
  };
  // Each field is judged against the original. For Sugar the user moved q from 1 to 1.75 and the
  // server moved cup to gram, so both changes land. Where the original has no ids, text links the
  // sides: the local x:Tea ticks upstream's a:Tea, which keeps its id. Unlike in the table above,
  // additions go last.
  const Case cases[] = {
      {"the user ticks, the server changes the note: both",
       {"a:Flour note=fine"},
       {"+a:Flour note=fine"},
       {"a:Flour note=coarse"},
       {"+a:Flour note=coarse"}},
      {"the same field on both sides: the user's",
       {"a:Eggs q=6"},
       {"a:Eggs q=12"},
       {"a:Eggs q=10"},
       {"a:Eggs q=12"}},
      {"different fields on both sides",
       {"a:Sugar q=1 unit=cup food=sugar"},
       {"a:Sugar q=1.75 unit=cup food=sugar"},
       {"a:Sugar q=1 unit=gram food=sugar label=baking"},
       {"a:Sugar q=1.75 unit=gram food=sugar label=baking"}},
      {"a text the server changed stays apart from the user's tick",
       {"a:Milk"},
       {"+a:Milk"},
       {"a:Oat milk"},
       {"+a:Oat milk"}},
      {"the user removes an item the server changed",
       {"a:Tea", "b:Jam"},
       {"b:Jam"},
       {"a:Tea q=2", "b:Jam"},
       {"b:Jam"}},
      {"the server removed an item the user ticked",
       {"a:Tea", "b:Jam"},
       {"+a:Tea", "b:Jam"},
       {"b:Jam"},
       {"b:Jam"}},
      {"the server's additions stay, the user's come last",
       {"a:Tea"},
       {"a:Tea", "c:Rice"},
       {"a:Tea", "b:Jam"},
       {"a:Tea", "b:Jam", "c:Rice"}},
      {"an addition already created by a cut-short synchronisation is not repeated",
       {"a:Tea"},
       {"a:Tea", "c:Rice"},
       {"a:Tea", "c:Rice pos=1"},
       {"a:Tea", "c:Rice pos=1"}},
      {"two items of one text stay two",
       {"a:Tea", "b:Tea"},
       {"+a:Tea", "b:Tea"},
       {"a:Tea", "b:Tea"},
       {"+a:Tea", "b:Tea"}},
      {"items stored before the list had ids match by text",
       {"Tea", "Jam"},
       {"+Tea"},
       {"a:Tea", "b:Jam", "c:Rice"},
       {"+a:Tea", "c:Rice"}},
      {"a new item without an id is an addition",
       {"a:Tea"},
       {"a:Tea", "Rice"},
       {"a:Tea"},
       {"a:Tea", "Rice"}},
      {"items given ids since the original was stored match it by text",
       {"Tea", "Jam"},
       {"+x:Tea", "y:Jam", "z:Rice"},
       {"a:Tea", "b:Jam"},
       {"+a:Tea", "b:Jam", "z:Rice"}},
      {"nothing changed", {"a:Tea q=2"}, {"a:Tea q=2"}, {"a:Tea q=2"}, {"a:Tea q=2"}},
  };
  for (const auto& c : cases) {
    List got = merge(detailedList(c.local), detailedList(c.original), detailedList(c.upstream));
    // Compares whole items, so ids and positions count here too.
    EXPECT_EQ(got.items, detailedList(c.want).items) << c.what;
  }
}

// What the user didn't touch is upstream's, its stamp included.
TEST(Merge, UntouchedFieldsAndTheServersCopyAreUpstreams) {
  Item original = detailed("a:Flour q=2 unit=cup food=flour label=baking pos=3");
  original.details->stamp = "1";
  // Local and upstream start as copies of this item, so a field not changed below counts as
  // untouched on that side.
  Item local = original;
  local.checked = true;
  local.details->stamp = "";  // never read for the merge
  Item upstream = original;
  upstream.details->stamp = "2";
  upstream.details->position = 5;
  // The recipes and the label order are the server's alone: a local copy
  // that differs (stale, or changed by mistake) never wins.
  original.details->recipes = {"Pancakes"};
  local.details->recipes = {"Pancakes", "Stale"};
  upstream.details->recipes = {"Waffles", "Pancakes"};
  const List localList{.items = {local}, .details = ListDetails{.labelOrder = {"l1"}}};
  const List originalList{.items = {original}, .details = ListDetails{.labelOrder = {"l1"}}};
  const List upstreamList{.items = {upstream}, .details = ListDetails{.labelOrder = {"l2", "l1"}}};

  List got = merge(localList, originalList, upstreamList);
  ASSERT_EQ(got.items.size(), 1u);
  Item want = upstream;
  // The tick is the one local change that survives; stamp "2", position 5 and both recipes come
  // with upstream's copy.
  want.checked = true;
  EXPECT_EQ(got.items[0], want);
  EXPECT_EQ(got.details, upstreamList.details);
}

TEST(Merge, ResultIsABuiltListEvenWhenUpstreamItemsWereNull) {
  List upstream{"Groceries", "Home", {}, 7, /*nullItems=*/true};
  List got = merge(list({}), list({}), upstream);
  // The merged list has real, if empty, items, so upstream's null mark must not pass through.
  EXPECT_FALSE(got.nullItems);
  EXPECT_EQ(got.id, 7);
  EXPECT_EQ(got.group, "Home");
}

}  // namespace
}  // namespace cartly
