#include "sync/merge.h"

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
    std::vector<std::string> original, local, upstream, want;
  };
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
  EXPECT_EQ(got.items[0], (Item{"dairy", "Milk", 2, false}));
  EXPECT_EQ(got.items[1], (Item{"server", "Eggs", 12, false}));
}

TEST(Merge, ResultIsABuiltListEvenWhenUpstreamItemsWereNull) {
  List upstream{"Groceries", "Home", {}, 7, /*nullItems=*/true};
  List got = merge(list({}), list({}), upstream);
  EXPECT_FALSE(got.nullItems);
  EXPECT_EQ(got.id, 7);
  EXPECT_EQ(got.group, "Home");
}

}  // namespace
}  // namespace cartly
