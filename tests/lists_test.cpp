#include "lists/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <thread>

namespace cartly {
namespace {

class ItemOrderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initItemOrder(); }
};

Item open(std::string text) {
  return Item{"", std::move(text), 1, false};
}
Item ticked(std::string text) {
  return Item{"", std::move(text), 1, true};
}

std::vector<std::string> texts(const List& list) {
  std::vector<std::string> out;
  for (const Item& item : list.Items) out.push_back(item.Text);
  return out;
}

TEST_F(ItemOrderTest, SortKeys) {
  static const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"2 cups flour", "FLOUR"},
      {"1/2 cup (packed) brown sugar", "PACKED BROWN SUGAR"},
      {"1 can fresh tomatoes", "FRESH TOMATOES"},  // FRESH is tested before CAN
      {"1 fluid ounce milk", "MILK"},
      {"2 fluid ounces milk", "MILK"},
      {"cup", "CUP"},  // a unit word needs its blank
      {"", ""},
      {"Half-and-half", "HALFANDHALF"},
      {"3 - 4 eggs", "EGGS"},
      {"(optional) 3-4 apples", "OPTIONAL  APPLES"},  // only leading blanks go
      {"½ lb ground beef", "GROUND BEEF"},
      {"¾ ⅔ ⅛ cup sugar", "SUGAR"},
      {"2 tbsp tsp salt", "TSP SALT"},  // one pass: TSP was tested before TBSP
      {"1 mL oil", "OIL"},
      {"\tcups rice", "\tCUPS RICE"},  // tabs are not blanks
      {"1 cupsugar", "CUPSUGAR"},
      {"äpfel", "ÄPFEL"},
      {"straße", "STRAßE"},  // no one-to-one upper case: stays
      {"ﬁsh", "ﬁSH"},
      {"ǅemal", "ǄEMAL"},
      {"ᾳ", "ᾼ"},
      {"молоко", "МОЛОКО"},
      {"αβγ ς", "ΑΒΓ Σ"},
      {"բարեւ", "ԲԱՐԵՒ"},
      {"ａｂｃ", "ＡＢＣ"},
      {"ắ ÿ", "Ắ Ÿ"},
      {"𐐨", "𐐀"},  // Deseret, outside the BMP
      {"a\xff"
       "b",
       "A\xEF\xBF\xBD"
       "B"},                                     // invalid byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form: two bytes, two U+FFFD
      {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDX"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(sortKey(c.text), c.key) << "text: " << c.text;
}

TEST_F(ItemOrderTest, SortsOpenItemsFirstThenByKeyBytes) {
  List list = newList("Groceries");
  list.Items = {ticked("a"),    open("ÄPFEL"),  open("2 cups flour"), ticked("Eggs"),
                open("Zucker"), open("apples"), ticked("1 can beans")};
  sortItems(list);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"apples", "2 cups flour", "Zucker", "ÄPFEL", "a",
                                                   "1 can beans", "Eggs"}));
}

TEST_F(ItemOrderTest, LessAndSwapMatchSortItems) {
  List list = newList("l");
  list.Items = {ticked("a"), open("z"), open("1 cup z"), Item{"T", "b", 7, false}};
  EXPECT_TRUE(list.Less(1, 0));  // open z before checked a
  EXPECT_FALSE(list.Less(0, 1));
  EXPECT_FALSE(list.Less(1, 2));  // equal keys
  EXPECT_FALSE(list.Less(2, 1));
  EXPECT_TRUE(list.Less(3, 1));
  EXPECT_EQ(list.Len(), 4u);

  list.Swap(0, 3);
  EXPECT_EQ(list.Items[0], (Item{"T", "b", 7, false}));
  EXPECT_EQ(list.Items[3], ticked("a"));

  // Any general sort over Len/Less/Swap gives the order sortItems gives.
  List bySwap = list;
  for (size_t i = 1; i < bySwap.Len(); ++i) {
    for (size_t j = i; j > 0 && bySwap.Less(j, j - 1); --j) bySwap.Swap(j, j - 1);
  }
  sortItems(list);
  EXPECT_EQ(texts(bySwap)[0], "b");
  EXPECT_EQ(texts(bySwap)[3], "a");
  EXPECT_EQ(texts(list)[0], "b");
  EXPECT_EQ(texts(list)[3], "a");
}

// Several threads sort lists built from the same texts, most of them new to
// the cache, while others read keys. Every key read must be the one for its
// text and every sorted list in order.
TEST_F(ItemOrderTest, ConcurrentSortsShareTheKeyCache) {
  constexpr int kTexts = 2000;
  std::vector<std::string> shared;
  std::vector<std::string> expectedKeys;
  for (int i = 0; i < kTexts; ++i) {
    // Digits vanish from keys, so the texts tell themselves apart by letters.
    std::string tag = {char('a' + i / 676), char('a' + i / 26 % 26), char('a' + i % 26)};
    shared.push_back(fmt::format("{} cups shared-item {}", i % 7, tag));
    expectedKeys.push_back(fmt::format("SHAREDITEM {}", tag.c_str()));
    for (char& c : expectedKeys.back()) c = char(std::toupper(static_cast<unsigned char>(c)));
  }
  auto worker = [&](unsigned seed, std::vector<std::string>* failures) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 4; ++round) {
      List list = newList("l");
      for (int i = 0; i < kTexts; ++i) list.Items.push_back(open(shared[i]));
      std::shuffle(list.Items.begin(), list.Items.end(), rng);
      sortItems(list);
      for (int i = 0; i < kTexts; ++i) {
        if (list.Items[i].Text != shared[i]) {
          failures->push_back(fmt::format("position {} holds {}", i, list.Items[i].Text));
          return;
        }
      }
      for (int k = 0; k < 200; ++k) {
        int i = int(rng() % kTexts);
        if (sortKey(shared[i]) != expectedKeys[i]) failures->push_back(shared[i]);
      }
    }
  };
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, 17u + t, &failures[t]);
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
}

TEST(ListsJsonTest, EscapesStrings) {
  static const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\x01\x1f\b\f", R"("\u0001\u001f\u0008\u000c")"},
      {"<a href>&", R"("\u003ca href\u003e\u0026")"},
      {"x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
      {"é€😀", "\"é€😀\""},
      {"/\x7f", "\"/\x7f\""},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},  // truncated sequence: each byte
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << "input: " << c.in;
  }
  std::string nul;
  appendJsonString(nul, std::string_view("a\0b", 3));
  EXPECT_EQ(nul, R"("a\u0000b")");
}

TEST(ListsJsonTest, WritesMembersInOrderCompactly) {
  List list{"Groceries", "Home", {Item{"", "Milk", 1, false}, Item{"Dairy", "Eggs", -12, true}}, 3};
  EXPECT_EQ(
      toJson(list),
      R"({"name":"Groceries","group":"Home","items":[{"title":"","text":"Milk","quantity":1,)"
      R"("checked":false},{"title":"Dairy","text":"Eggs","quantity":-12,"checked":true}],"id":3})");
  EXPECT_EQ(toJson(newList("New")), R"({"name":"New","group":"","items":[],"id":-1})");
  EXPECT_EQ(toJson(Item{}), R"({"title":"","text":"","quantity":0,"checked":false})");
}

TEST(ListsJsonTest, RoundTrips) {
  List list{"Ünïcode <&>", "g\"\\\n", {}, INT64_MIN};
  list.Items = {Item{"t\u2028", "1\t½ cup", INT64_MAX, true}, Item{}};
  auto back = parseList(toJson(list));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, list);
  EXPECT_EQ(toJson(*back), toJson(list));
}

TEST(ListsJsonTest, NullOrMissingItemsStayNull) {
  static const struct {
    const char* in;
    bool nullItems;
    const char* out;
  } cases[] = {
      {R"({"name":"x"})", true, R"({"name":"x","group":"","items":null,"id":0})"},
      {R"({"name":"x","items":null})", true, R"({"name":"x","group":"","items":null,"id":0})"},
      {R"({"name":"x","items":[]})", false, R"({"name":"x","group":"","items":[],"id":0})"},
      {R"({"items":[{"text":"a"}],"items":null})", true,
       R"({"name":"","group":"","items":null,"id":0})"},
  };
  for (const auto& c : cases) {
    auto list = parseList(c.in);
    ASSERT_TRUE(list) << c.in << ": " << list.error().message();
    EXPECT_EQ(list->NullItems, c.nullItems) << c.in;
    EXPECT_EQ(toJson(*list), c.out) << c.in;
  }
  // A null list that gains items writes them.
  auto list = parseList(R"({"name":"x"})");
  ASSERT_TRUE(list);
  list->Items.push_back(Item{"", "a", 1, false});
  EXPECT_EQ(
      toJson(*list),
      R"({"name":"x","group":"","items":[{"title":"","text":"a","quantity":1,"checked":false}],"id":0})");
}

TEST(ListsJsonTest, ReadsMembersWithoutRegardToCase) {
  auto list = parseList(R"( { "NAME" : "n", "Group":"g", "iTeMs": [ {"Title":"t", "TEXT":"x",)"
                        R"("QuAnTiTy": 4, "CHECKED": true, "extra": {"a":[1,2.5e3,null,"s"]}}],)"
                        R"("Id": 9, "unknown": [[{}]], "title": "ignored" } )");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, (List{"n", "g", {Item{"t", "x", 4, true}}, 9}));
}

TEST(ListsJsonTest, NullMembersLeaveZeroValues) {
  auto list = parseList(R"({"name":null,"group":null,"id":null,"items":[null,)"
                        R"({"title":null,"text":null,"quantity":null,"checked":null}]})");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, (List{"", "", {Item{}, Item{}}, 0}));
}

TEST(ListsJsonTest, DecodesStringEscapes) {
  auto list = parseList(R"({"name":"\u00e9\ud83d\ude00\/\b\f\"\\\n\ud800x\u003c","group":"a)"
                        "\xff\"}");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->Name, "é😀/\b\f\"\\\n\xEF\xBF\xBDx<");
  EXPECT_EQ(list->Group, "a\xEF\xBF\xBD");
}

TEST(ListsJsonTest, RejectsWrongTypesAndBadSyntax) {
  static const char* cases[] = {
      R"({"id":"3"})",
      R"({"id":1.5})",
      R"({"id":1e3})",
      R"({"id":1.0})",
      R"({"id":9223372036854775808})",
      R"({"id":-9223372036854775809})",
      R"({"id":true})",
      R"({"name":3})",
      R"({"group":[]})",
      R"({"items":{}})",
      R"({"items":"a"})",
      R"({"items":[3]})",
      R"({"items":[{"quantity":"1"}]})",
      R"({"items":[{"quantity":2E1}]})",
      R"({"items":[{"checked":1}]})",
      R"({"items":[{"checked":"true"}]})",
      R"({"items":[{"text":{}}]})",
      R"([])",
      R"(null)",
      R"("list")",
      R"()",
      R"({"name":"x")",
      R"({"name":"x",})",
      R"({"name":"x"} x)",
      R"({"id":01})",
      R"({"id":-})",
      R"({"name":"a\qb"})",
      "{\"name\":\"a\nb\"}",
      R"({"name":"\u12"})",
      R"({"x":tru})",
      R"({"x":[1,]})",
      R"({'name':'x'})",
  };
  for (const char* c : cases) {
    auto list = parseList(c);
    EXPECT_FALSE(list) << c;
    if (!list) {
      EXPECT_TRUE(list.error().message().starts_with("json: ")) << list.error().message();
    }
  }
  // Very deep unknown members fail cleanly instead of exhausting the stack.
  std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(parseList(deep));
}

TEST(ListsJsonTest, AcceptsInt64Limits) {
  auto list =
      parseList(R"({"id":-9223372036854775808,"items":[{"quantity":9223372036854775807}]})");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->ID, INT64_MIN);
  EXPECT_EQ(list->Items[0].Quantity, INT64_MAX);
}

TEST(ListsTextTest, FormatsFieldsInOrder) {
  List list{"Groceries", "Home", {Item{"", "Milk", 1, false}, Item{"Dairy", "Eggs", 12, true}}, 3};
  EXPECT_EQ(formatList(list), "{Groceries Home [{ Milk 1 false} {Dairy Eggs 12 true}] 3}");
  EXPECT_EQ(formatListFields(list),
            "{Name:Groceries Group:Home Items:[{Title: Text:Milk Quantity:1 Checked:false} "
            "{Title:Dairy Text:Eggs Quantity:12 Checked:true}] ID:3}");
  EXPECT_EQ(formatList(newList("")), "{  [] -1}");
  List nullItems;
  nullItems.NullItems = true;
  EXPECT_EQ(formatListFields(nullItems), "{Name: Group: Items:[] ID:0}");
}

}  // namespace
}  // namespace cartly
