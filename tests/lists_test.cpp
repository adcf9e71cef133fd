/*
 * Checks how lists are ordered, how they are written to and read from JSON, and how they print as
 * one line of text. The ordering tests build lists from small item helpers, run sortItems or
 * placeItem on them and compare the result with a fixed order or with a second, whole sort. The
 * JSON tests go through toJson and parseList and compare both the structs and the exact bytes, so
 * member order, spacing and the wording of error messages are all pinned here. Many cases sit in
 * static tables walked by a single loop, where a new row is enough to add a case. Random input
 * comes from generators with fixed seeds, so a failing round can be run again.
 */
#include "lists/lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <random>
#include <thread>

namespace cartly {
namespace {

using ::testing::HasSubstr;

// Unticked item with no title and quantity 1. The quantity matters only where texts and titles
// tie, so tests of the order by key can leave it alone.
Item open(std::string text) {
  return Item{"", std::move(text), 1, false};
}
// Same as open() but ticked, which puts the item in the second group of a sorted list.
Item ticked(std::string text) {
  return Item{"", std::move(text), 1, true};
}

// Texts only: ticks are dropped, so a test that compares these has to choose texts that tell the
// open and the ticked items apart.
std::vector<std::string> texts(const List& list) {
  std::vector<std::string> out;
  for (const Item& item : list.items) out.push_back(item.text);
  return out;
}

// The key is what remains of a text once digits, fractions, punctuation, leading blanks and a
// leading unit word are gone, in upper case. "1/2 cup (packed) brown sugar" loses "1/2", "cup "
// and the parentheses and gives "PACKED BROWN SUGAR". Blanks further in are kept: in "(optional)
// 3-4 apples" the blanks on both sides of "3-4" survive, hence the two in "OPTIONAL  APPLES".
TEST(ItemOrderTest, SortKeys) {
  // Some literals are split after a hex escape, as in "a\xff" "b", because a \x escape takes in
  // every hex digit that follows and would read the b as part of the number.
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
  // The text is streamed into the message because the expectation alone shows the two keys but not
  // the row they came from.
  for (const auto& c : cases) EXPECT_EQ(sortKey(c.text), c.key) << "text: " << c.text;
}

// Keys are compared by their UTF-8 bytes, not by the rules of a language: "ÄPFEL" begins with byte
// 0xC3, above 'Z' (0x5A), and so follows "Zucker". "2 cups flour" stands between "apples" and
// "Zucker" because its key is FLOUR. The ticked group is ordered the same way, by A, BEANS and
// EGGS.
TEST(ItemOrderTest, SortsOpenItemsFirstThenByKeyBytes) {
  List list = newList("Groceries");
  list.items = {ticked("a"),    open("ÄPFEL"),  open("2 cups flour"), ticked("Eggs"),
                open("Zucker"), open("apples"), ticked("1 can beans")};
  sortItems(list);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"apples", "2 cups flour", "Zucker", "ÄPFEL", "a",
                                                   "1 can beans", "Eggs"}));

  // Whole items move, not just their texts.
  list.items = {Item{"T1", "b", 1, true}, Item{"T2", "c", 2, false}, Item{"T3", "a", 3, false}};
  // Each title, quantity and tick differs from item to item where it can, so a sort that moved
  // only the texts would leave them beside the wrong title. The open items go A, C, and the ticked
  // B comes last although its key lies between them.
  sortItems(list);
  EXPECT_EQ(list.items, (std::vector<Item>{Item{"T3", "a", 3, false}, Item{"T2", "c", 2, false},
                                           Item{"T1", "b", 1, true}}));
}

// When keys tie, runs of digits in the texts are compared by value, so "Bulk 9" precedes "Bulk
// 10", which plain bytes would reverse. A slash does not make a fraction: "1/2 lb butter" precedes
// "1/4 lb butter" because the 1s tie and 2 is less than 4. In the milk row the title outranks the
// quantity, so the "Dairy" item comes last in spite of its quantity of 1.
TEST(ItemOrderTest, EqualKeysAreOrderedByTextWithNumbersAsNumbers) {
  // Each row: items whose sort keys are equal, in the order they must take.
  const std::vector<std::vector<Item>> cases = {
      {open("Bulk 9"), open("Bulk 10"), open("Bulk 61"), open("Bulk 99"), open("Bulk 106")},
      {open("2 cups flour"), open("10 cups flour"), open("cup flour")},
      // Leading zeros tie on the number; the bytes settle it.
      {open("Bulk 007"), open("Bulk 07"), open("Bulk 7"), open("Bulk 8")},
      {open("1/2 lb butter"), open("1/4 lb butter"), open("3/4 lb butter")},
      // Numbers longer than any integer type.
      {open("x 99999999999999999999998"), open("x 99999999999999999999999"),
       open("x 100000000000000000000000")},
      // Same text: the title, then the quantity.
      {Item{"", "milk", 2, false}, Item{"", "milk", 3, false}, Item{"Dairy", "milk", 1, false}},
      // Ticked items keep the same order among themselves.
      {ticked("Bulk 9"), ticked("Bulk 10")},
  };
  // Each row is both the input and the expected result, so its items have to be written in their
  // final order.
  for (const auto& want : cases) {
    SCOPED_TRACE(want.front().text);
    // Every order the items may come in gives the same result.
    std::vector<Item> items = want;
    // Round 0 starts with the longest text first, which for the first row puts "Bulk 106" at the
    // front, the far end from where it belongs. Without this the first round would be handed a
    // list that is already in order.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.text.size() > b.text.size(); });
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
      List list = newList("Bulk");
      list.items = items;
      sortItems(list);
      ASSERT_EQ(list.items, want) << "round " << round;
      // Shuffling after the check leaves the longest-first order to round 0 and gives each later
      // round a new one.
      std::shuffle(items.begin(), items.end(), rng);
    }
  }
}

// Many items sharing a few keys: every sort of a shuffled copy agrees.
TEST(ItemOrderTest, OrderIsTheSameWhateverTheInputOrder) {
  List base = newList("Bulk");
  // Items i and i + 120 are equal in every member, since 3, 4 and 5 all divide 120: items 7 and
  // 127 are both "Bulk 7" with quantity 3, no title and no tick. Swapping such twins can't be
  // seen, so comparing whole vectors is still a fair test.
  for (int i = 0; i < 300; ++i) {
    base.items.push_back(
        Item{i % 3 == 0 ? "Dairy" : "", "Bulk " + std::to_string(i % 120), i % 4, i % 5 == 0});
  }
  // The sort of the unshuffled list is the reference. Nothing here says that order is right, only
  // that shuffled copies reach the same one; the tests with written-out orders cover the rest.
  List first = base;
  sortItems(first);
  std::mt19937 rng(11);
  for (int round = 0; round < 10; ++round) {
    List again = base;
    std::shuffle(again.items.begin(), again.items.end(), rng);
    sortItems(again);
    ASSERT_EQ(again.items, first.items) << "round " << round;
  }
}

// One item changed in a list in item order (ticked, untucked, retyped, or
// added at the end) and put in its place lands where a whole sort puts it,
// for both kinds of list.
TEST(ItemOrderTest, PlacingOneChangedItemMatchesAWholeSort) {
  std::mt19937 rng(7);
  // Both kinds are needed because a list with details is ordered by position and one without by
  // key, so placing an item follows different rules in each.
  for (bool current : {false, true}) {
    List list = newList("Bulk");
    if (current) list.details = ListDetails{.uuid = "u"};
    for (int i = 0; i < 200; ++i) {
      Item item{i % 3 == 0 ? "Dairy" : "",
                std::to_string(i % 9) + " cups bulk " + std::to_string(i % 70), i % 4, i % 5 == 0};
      // Positions run from 0 to 49 over 200 items, so four items share each one and ties are
      // common. The distinct ids make it visible when tied items change places.
      if (current) item.details = ItemDetails{.id = std::to_string(i), .position = double(i % 50)};
      list.items.push_back(std::move(item));
    }
    // placeItem moves a single row and relies on the others being in order, so the list has to be
    // sorted once before the first change.
    sortItems(list);
    // The list is carried from round to round, so each placement starts from the result of the one
    // before, and an error would also upset later rounds. One round in three adds an item, taking
    // the list from 200 items to 300.
    for (int round = 0; round < 300; ++round) {
      SCOPED_TRACE(::testing::Message() << (current ? "current " : "0.5 ") << round);
      size_t row = rng() % list.items.size();
      switch (round % 3) {
        case 0:
          list.items[row].checked = !list.items[row].checked;
          break;
        case 1:
          list.items[row].text = std::to_string(rng() % 20) + " bulk " + std::to_string(rng() % 90);
          break;
        default: {
          Item added{"", "added " + std::to_string(rng() % 40), 1, rng() % 2 == 0};
          if (current) {
            // The "a" prefix keeps these ids apart from the plain numbers of the starting items.
            // Positions reach 59, past the 49 the list began with, so some new items belong behind
            // all the placed ones of their group.
            added.details =
                ItemDetails{.id = "a" + std::to_string(round), .position = double(rng() % 60)};
          }
          list.items.push_back(std::move(added));
          // The new item sits at the end, and row has to point there before placeItem is called,
          // not at the random row picked above.
          row = list.items.size() - 1;
        }
      }
      // The copy is taken after the change and before placeItem, so both ways start from the same
      // rows. That matters where a tie is settled by the order the items already had.
      List sorted = list;
      sortItems(sorted);
      placeItem(list, row);
      // Going item by item lets a failure show the two items that differ at one index instead of
      // printing two lists of 200 items or more.
      for (size_t i = 0; i < list.items.size(); ++i) {
        ASSERT_EQ(list.items[i], sorted.items[i])
            << i << ": " << formatList(List{.items = {list.items[i]}}) << " vs "
            << formatList(List{.items = {sorted.items[i]}});
      }
    }
  }
}

// Several threads sort lists built from the same texts, most of them new to
// the cache, while others read keys. Every key read must be the one for its
// text and every sorted list in order.
// A current Mealie server's list keeps Mealie's order: open items by
// position, then ticked ones by position; items not placed yet come last in
// each group, in the order they had.
TEST(ItemOrderTest, AListOfACurrentServerKeepsItsPositions) {
  // Builds an item that has a position. The entries written as plain Item{...} have no details at
  // all, which is what makes them items not placed yet.
  auto at = [](std::string text, double position, bool checked = false) {
    return Item{.text = std::move(text),
                .checked = checked,
                .details = ItemDetails{.id = text, .position = position}};
  };
  List list{.name = "Groceries", .details = ListDetails{.uuid = "u"}};
  list.items = {
      at("Zucchini", 2),   Item{.text = "typed 1"}, at("1 \u00be cups flour", 0, true),
      at("Apples", 3),     at("Bread", 1, true),    Item{.text = "typed 2", .checked = true},
      at("2 Bulk rice", 0)};
  // By key "Apples" would come before "Zucchini"; here it comes after, since position 3 follows
  // position 2. Ticks still come first: "1 ¾ cups flour" has position 0 but stands behind the open
  // "typed 1", which has no position.
  sortItems(list);
  std::vector<std::string> order;
  for (const auto& item : list.items) order.push_back(item.text);
  EXPECT_EQ(order, (std::vector<std::string>{"2 Bulk rice", "Zucchini", "Apples", "typed 1",
                                             "1 \u00be cups flour", "Bread", "typed 2"}));
}

// The texts are made in sorted order, so the expected position of shared[i] is simply i, and a
// worker needs no sorted copy to compare with.
TEST(ItemOrderTest, ConcurrentSortsShareTheKeyCache) {
  constexpr int kTexts = 2000;
  std::vector<std::string> shared;
  std::vector<std::string> expectedKeys;
  for (int i = 0; i < kTexts; ++i) {
    // Digits vanish from keys, so the texts tell themselves apart by letters.
    std::string tag = {char('a' + i / 676), char('a' + i / 26 % 26), char('a' + i % 26)};
    // The tag counts in base 26, so it rises with i: 0 gives "aaa", 27 gives "abb". Item 27
    // becomes "6 cups shared-item abb" with the key "SHAREDITEM ABB". The leading number varies
    // the text but not the key.
    shared.push_back(fmt::format("{} cups shared-item {}", i % 7, tag));
    expectedKeys.push_back(fmt::format("SHAREDITEM {}", tag.c_str()));
    // The cast matters because std::toupper is undefined for negative values other than EOF, which
    // a plain char may hold.
    for (char& c : expectedKeys.back()) c = char(std::toupper(static_cast<unsigned char>(c)));
  }
  // Workers record failures instead of asserting, each in a vector of its own, so they need no
  // lock for them. The shared texts and expected keys are only read once the threads run.
  auto worker = [&](unsigned seed, std::vector<std::string>* failures) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 4; ++round) {
      List list = newList("l");
      for (int i = 0; i < kTexts; ++i) list.items.push_back(open(shared[i]));
      std::shuffle(list.items.begin(), list.items.end(), rng);
      sortItems(list);
      for (int i = 0; i < kTexts; ++i) {
        if (list.items[i].text != shared[i]) {
          failures->push_back(fmt::format("position {} holds {}", i, list.items[i].text));
          // One misplaced item usually shifts those after it, so the worker stops at the first
          // instead of reporting up to 2000.
          return;
        }
      }
      // Reads random keys while other threads may still be sorting, so lookups and sorts overlap.
      for (int k = 0; k < 200; ++k) {
        int i = int(rng() % kTexts);
        if (sortKey(shared[i]) != expectedKeys[i]) failures->push_back(shared[i]);
      }
    }
  };
  constexpr int kThreads = 4;
  // Sized before the threads start and never resized, since each thread holds a pointer to its
  // element.
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, 17u + t, &failures[t]);
  // All threads have to be joined before the failures are read; until then a worker may still be
  // appending to its vector.
  for (auto& t : threads) t.join();
  // The streamed part of an expectation is evaluated only when it fails, so front() is not called
  // on an empty vector. The calls to error() after ASSERT_TRUE elsewhere rely on the same thing.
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
  // The explicit length is needed because a view made from a plain literal would end at the NUL
  // and never reach the 'b'.
  appendJsonString(nul, std::string_view("a\0b", 3));
  EXPECT_EQ(nul, R"("a\u0000b")");
}

TEST(ListsJsonTest, WritesMembersInOrderCompactly) {
  List list{"Groceries", "Home", {Item{"", "Milk", 1, false}, Item{"Dairy", "Eggs", -12, true}}, 3};
  EXPECT_EQ(
      toJson(list),
      R"({"name":"Groceries","group":"Home","items":[{"title":"","text":"Milk","quantity":1,)"
      R"("checked":false},{"title":"Dairy","text":"Eggs","quantity":-12,"checked":true}],"id":3})");
  // A new list has id -1 and writes its items as [], whereas a list parsed without an id gets 0.
  EXPECT_EQ(toJson(newList("New")), R"({"name":"New","group":"","items":[],"id":-1})");
  EXPECT_EQ(toJson(Item{}), R"({"title":"","text":"","quantity":0,"checked":false})");
}

TEST(ListsJsonTest, RoundTrips) {
  // Takes the extremes of both 64-bit integers, along with characters that are escaped on writing,
  // so a loss in either direction shows. Comparing the second JSON text as well catches
  // differences that equality of the structs might not.
  List list{"Ünïcode <&>", "g\"\\\n", {}, INT64_MIN};
  list.items = {Item{"t\u2028", "1\t½ cup", INT64_MAX, true}, Item{}};
  auto back = parseList(toJson(list));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, list);
  EXPECT_EQ(toJson(*back), toJson(list));
}

// A list keeps apart "no items array" and "an empty one", so that it is written back the way it
// was read. The last member counts: an "items":null after a filled array drops the items read
// before it.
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
    EXPECT_EQ(list->nullItems, c.nullItems) << c.in;
    EXPECT_EQ(toJson(*list), c.out) << c.in;
  }
  // A null list that gains items writes them.
  auto list = parseList(R"({"name":"x"})");
  ASSERT_TRUE(list);
  // push_back doesn't touch nullItems, which parsing has set, so toJson can't go by the flag
  // alone: null is written only while there are no items.
  list->items.push_back(Item{"", "a", 1, false});
  EXPECT_EQ(
      toJson(*list),
      R"({"name":"x","group":"","items":[{"title":"","text":"a","quantity":1,"checked":false}],"id":0})");
}

// Unknown members are skipped whole, however they are nested. "title" is known only inside an
// item, so on the list it is ignored like any other unknown name.
TEST(ListsJsonTest, ReadsMembersWithoutRegardToCase) {
  auto list = parseList(R"( { "NAME" : "n", "Group":"g", "iTeMs": [ {"Title":"t", "TEXT":"x",)"
                        R"("QuAnTiTy": 4, "CHECKED": true, "extra": {"a":[1,2.5e3,null,"s"]}}],)"
                        R"("Id": 9, "unknown": [[{}]], "title": "ignored" } )");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, (List{"n", "g", {Item{"t", "x", 4, true}}, 9}));
}

// A null among the items still counts as an item, an empty one, so the array keeps its length of
// two.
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
  EXPECT_EQ(list->name, "é😀/\b\f\"\\\n\xEF\xBF\xBDx<");
  EXPECT_EQ(list->group, "a\xEF\xBF\xBD");

  // A high surrogate whose next escape is not its low half stands alone, and
  // that escape is read on its own; so is a lone low half.
  list = parseList(R"({"name":"\ud800\u0041\udc00\ud83d\ud83d\ude00"})");
  ASSERT_TRUE(list) << list.error().message();
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(list->name, fffd + "A" + fffd + fffd + "😀");
}

TEST(ListsJsonTest, RejectsWrongTypesAndBadSyntax) {
  // The messages name the field, the type wanted and the byte offset.
  static const struct {
    // For a wrong type the offset is that of the value's first byte: in {"id":"3"} the value
    // starts at 6. For bad syntax it is generally the offending byte, as with the second digit of
    // 01 at 7, but a misspelt literal is reported at its start. Integers must be written plainly:
    // 1.0 and 1e3 are refused although their values are whole.
    const char* in;
    const char* message;
  } cases[] = {
      {R"({"id":"3"})", "json: cannot read string into List.id (integer wanted) at offset 6"},
      {R"({"id":1.5})",
       "json: cannot read number 1.5 into List.id "
       "(a whole number within 64 bits wanted) at offset 6"},
      {R"({"id":1e3})",
       "json: cannot read number 1e3 into List.id "
       "(a whole number within 64 bits wanted) at offset 6"},
      {R"({"id":1.0})",
       "json: cannot read number 1.0 into List.id "
       "(a whole number within 64 bits wanted) at offset 6"},
      {R"({"id":9223372036854775808})",
       "json: cannot read number 9223372036854775808 into List.id "
       "(a whole number within 64 bits wanted) at offset 6"},
      {R"({"id":-9223372036854775809})",
       "json: cannot read number -9223372036854775809 into List.id "
       "(a whole number within 64 bits wanted) at offset 6"},
      {R"({"id":true})", "json: cannot read bool into List.id (integer wanted) at offset 6"},
      {R"({"name":3})", "json: cannot read number into List.name (string wanted) at offset 8"},
      {R"({"group":[]})", "json: cannot read array into List.group (string wanted) at offset 9"},
      {R"({"items":{}})", "json: cannot read object into List.items (array wanted) at offset 9"},
      {R"({"items":"a"})", "json: cannot read string into List.items (array wanted) at offset 9"},
      {R"({"items":[3]})", "json: cannot read number into List.items (object wanted) at offset 10"},
      {R"({"items":[{"quantity":"1"}]})",
       "json: cannot read string into Item.quantity (integer wanted) at offset 22"},
      {R"({"items":[{"quantity":2E1}]})",
       "json: cannot read number 2E1 into Item.quantity "
       "(a whole number within 64 bits wanted) at offset 22"},
      {R"({"items":[{"checked":1}]})",
       "json: cannot read number into Item.checked (bool wanted) at offset 21"},
      {R"({"items":[{"checked":"true"}]})",
       "json: cannot read string into Item.checked (bool wanted) at offset 21"},
      {R"({"items":[{"text":{}}]})",
       "json: cannot read object into Item.text (string wanted) at offset 18"},
      {R"([])", "json: cannot read array into list (object wanted) at offset 0"},
      {R"(null)", "json: cannot read null into list (object wanted) at offset 0"},
      {R"("list")", "json: cannot read string into list (object wanted) at offset 0"},
      {R"()", "json: cannot read number into list (object wanted) at offset 0"},
      {R"({"name":"x")", "json: unexpected end of input"},
      {R"({"name":"x",})",
       "json: invalid character '}' looking for beginning of object key string at offset 12"},
      {R"({"name":"x"} x)", "json: invalid character 'x' after top-level value at offset 13"},
      {R"({"id":01})", "json: invalid character '1' after object key:value pair at offset 7"},
      {R"({"id":-})", "json: invalid character '}' in numeric literal at offset 7"},
      {R"({"name":"a\qb"})", "json: invalid character 'q' in string escape code at offset 11"},
      {"{\"name\":\"a\nb\"}", "json: invalid character byte 0x0a in string literal at offset 10"},
      {R"({"name":"\u12"})",
       R"(json: invalid character '"' in \u hexadecimal character escape at offset 13)"},
      {R"({"x":tru})", "json: invalid character 't' in literal at offset 5"},
      {R"({"x":[1,]})", "json: invalid character ']' looking for beginning of value at offset 8"},
      {R"({'name':'x'})",
       "json: invalid character ''' looking for beginning of object key string at offset 1"},
  };
  for (const auto& c : cases) {
    auto list = parseList(c.in);
    ASSERT_FALSE(list) << c.in;
    EXPECT_EQ(list.error().message(), c.message) << c.in;
  }
  // Very deep unknown members fail cleanly instead of exhausting the stack.
  std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The brackets begin at offset 5, so parsing stops after some 513 of the 100000.
  auto list = parseList(deep);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "json: nesting deeper than 512 at offset 518");
}

TEST(ListsJsonTest, AcceptsInt64Limits) {
  auto list =
      parseList(R"({"id":-9223372036854775808,"items":[{"quantity":9223372036854775807}]})");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->id, INT64_MIN);
  EXPECT_EQ(list->items[0].quantity, INT64_MAX);
}

// The other members keep their defaults, so comparing with this also shows that nothing else was
// filled in.
ItemDetails withId(std::string id) {
  ItemDetails details;
  details.id = std::move(id);
  return details;
}

ItemDetails withNumbers(double quantity, double position) {
  ItemDetails details;
  details.quantity = quantity;
  details.position = position;
  return details;
}

// A list of a current server: details on the list, on an item with every
// member set and on one with every member empty.
List listWithDetails() {
  // The three items cover full details, no details and details that are present but empty. The
  // last two must stay distinct, as one is written without "details" and the other with it.
  List list{"Groceries", "", {}, 7};
  list.details =
      ListDetails{"5b0c7a1e-0000-4000-8000-000000000001", "2024-05-01T10:00:00.123456", ""};
  Item full{"Dairy", "1.75 l milk", 2, true};
  full.details = ItemDetails{
      .id = "0f3e9d2a-0000-4000-8000-000000000002",
      .quantity = 1.75,
      .note = "semi \"skimmed\" <&>\n",
      .unitId = "u1",
      .foodId = "f1",
      .labelId = "l1",
      .position = 3,
      .stamp = "2024-05-01T10:00:00.123456",
  };
  Item empty{"", "salt", 0, false};
  empty.details = ItemDetails{};
  list.items = {full, Item{"", "no details", 1, false}, empty};
  return list;
}

// The server's recipe names and label order are written only when there are
// any, after the members details always had, and read back as they were.
TEST(ListsJsonTest, RecipesAndLabelOrderAreWrittenOnlyWhenThereAreAny) {
  List list = listWithDetails();
  // Kept to show later that clearing the recipes and the label order brings back exactly the same
  // bytes.
  const std::string without = toJson(list);
  list.details->labelOrder = {"l2", "l1"};
  list.items[0].details->recipes = {"Pancakes", "Crêpes \"fines\""};
  // One empty name is still an entry, so it has to be written as [""] and not left out as an empty
  // list would be.
  list.items[2].details->recipes = {""};
  const std::string json = toJson(list);
  EXPECT_THAT(json, HasSubstr(R"("stamp":"2024-05-01T10:00:00.123456","recipes":["Pancakes",)"
                              R"("Crêpes \"fines\""]}})"));
  EXPECT_THAT(json, HasSubstr(R"("position":0,"recipes":[""]}})"));
  EXPECT_THAT(json, HasSubstr(R"("marker":"","labelOrder":["l2","l1"]}})"));
  auto back = parseList(json);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, list);
  EXPECT_EQ(toJson(*back), json);

  list.details->labelOrder.clear();
  list.items[0].details->recipes.clear();
  list.items[2].details->recipes.clear();
  EXPECT_EQ(toJson(list), without);

  for (const char* bad :
       {R"({"items":[{"details":{"recipes":"Pancakes"}}]})",
        R"({"items":[{"details":{"recipes":[1]}}]})", R"({"details":{"labelOrder":{}}})"}) {
    EXPECT_FALSE(parseList(bad)) << bad;
  }
}

// An empty stamp is left out, as in the details of "salt", but an empty marker or note is still
// written. The item's whole quantity, 2, and the 1.75 in its details are separate members and both
// survive.
TEST(ListsJsonTest, DetailsAreWrittenLastAndReadBackExactly) {
  const List list = listWithDetails();
  const std::string json = toJson(list);
  EXPECT_EQ(
      json,
      R"({"name":"Groceries","group":"","items":[)"
      R"({"title":"Dairy","text":"1.75 l milk","quantity":2,"checked":true,"details":{)"
      R"("id":"0f3e9d2a-0000-4000-8000-000000000002","quantity":1.75,)"
      R"("note":"semi \"skimmed\" \u003c\u0026\u003e\n","unitId":"u1","foodId":"f1","labelId":"l1",)"
      R"("position":3,"stamp":"2024-05-01T10:00:00.123456"}},)"
      R"({"title":"","text":"no details","quantity":1,"checked":false},)"
      R"({"title":"","text":"salt","quantity":0,"checked":false,"details":{"id":"","quantity":0,)"
      R"("note":"","unitId":"","foodId":"","labelId":"","position":0}}],"id":7,)"
      R"("details":{"uuid":"5b0c7a1e-0000-4000-8000-000000000001",)"
      R"("createdAt":"2024-05-01T10:00:00.123456","marker":""}})");
  auto back = parseList(json);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, list);
  EXPECT_EQ(toJson(*back), json);

  Item item{"", "x", 1, false};
  item.details = withId("i");
  item.details->quantity = 0.5;
  EXPECT_EQ(toJson(item),
            R"({"title":"","text":"x","quantity":1,"checked":false,"details":{"id":"i",)"
            R"("quantity":0.5,"note":"","unitId":"","foodId":"","labelId":"","position":0}})");
}

// 9007199254740993 is 2^53 + 1, which a double can't hold; the literal itself rounds to
// 9007199254740992, and that is what gets written.
TEST(ListsJsonTest, DetailNumbersTakeTheirShortestFormAndReadBackAsTheSameDouble) {
  static const struct {
    double value;
    const char* text;
  } cases[] = {
      {3, "3"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789.125, "123456789.125"},
      {1e21, "1e+21"},
      {1e-7, "1e-07"},
      {9007199254740993.0, "9007199254740992"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    List list = newList("n");
    list.items.push_back(Item{});
    list.items[0].details = withNumbers(c.value, -c.value);
    const std::string json = toJson(list);
    // The comma after the number makes the search match it to its end; otherwise "0.1" would also
    // be found at the start of a longer number.
    EXPECT_NE(json.find(fmt::format(R"("quantity":{},)", c.text)), std::string::npos) << json;
    auto back = parseList(json);
    ASSERT_TRUE(back) << back.error().message();
    // Bits are compared because == treats 0 and -0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<uint64_t>(back->items[0].details->quantity),
              std::bit_cast<uint64_t>(c.value));
    EXPECT_EQ(std::bit_cast<uint64_t>(back->items[0].details->position),
              std::bit_cast<uint64_t>(-c.value));
    EXPECT_EQ(toJson(*back), json);
  }
  // JSON holds no NaN or infinity: written as null, read back as 0.
  List list = newList("n");
  list.items.push_back(Item{});
  list.items[0].details = withNumbers(std::nan(""), HUGE_VAL);
  EXPECT_NE(toJson(list).find(R"("quantity":null,)"), std::string::npos);
  // The closing brace follows directly because position is the last member written when the stamp
  // is empty and there are no recipes.
  EXPECT_NE(toJson(list).find(R"("position":null})"), std::string::npos);
  auto back = parseList(toJson(list));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->items[0].details, ItemDetails{});
}

TEST(ListsJsonTest, ReadsDetailsLikeOtherMembers) {
  // Names in any case, any member order, unknown members skipped, numbers in
  // any form.
  auto list = parseList(R"({"DETAILS":{"Marker":"m","extra":[1],"CREATEDAT":"c","uUID":"u"},)"
                        R"("items":[{"Details":{"STAMP":"s","POSITION":2.50E1,)"
                        R"("LabelID":"l","unitid":"u","FoodId":"f","Note":"n","QUANTITY":-0.25,)"
                        R"("ID":"i","other":{"x":null}},"text":"t"}]})");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->details, (ListDetails{"u", "c", "m"}));
  ASSERT_EQ(list->items.size(), 1u);
  // 2.50E1 is read as 25 because this member is a double; the same notation is refused for an
  // item's whole quantity.
  EXPECT_EQ(list->items[0].details, (ItemDetails{"i", -0.25, "n", "u", "f", "l", 25, "s"}));

  // null leaves no details (or the earlier ones); {} gives empty ones; a
  // later "details" replaces an earlier one whole; null members stay empty.
  list = parseList(R"({"details":null,"items":[{"details":null},{"details":{}},)"
                   R"({"details":{"id":"a","note":"n"},"details":{"id":"b"}},)"
                   R"({"details":{"id":null,"quantity":null,"stamp":null}},)"
                   R"({"details":{"id":"c"},"details":null}]})");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->details, std::nullopt);
  ASSERT_EQ(list->items.size(), 5u);
  EXPECT_EQ(list->items[0].details, std::nullopt);
  EXPECT_EQ(list->items[1].details, ItemDetails{});
  // The note "n" of the first details is gone as well, which shows that the second object replaces
  // the first rather than merging into it.
  EXPECT_EQ(list->items[2].details, withId("b"));
  EXPECT_EQ(list->items[3].details, ItemDetails{});
  EXPECT_EQ(list->items[4].details, withId("c"));
}

// A number too large for a double, such as 1e400, is an error and does not turn into infinity. The
// messages name the type that holds the member, so a wrong id inside details is reported as
// ItemDetails.id and not as a member of Item.
TEST(ListsJsonTest, RejectsMalformedDetails) {
  static const struct {
    const char* in;
    const char* message;
  } cases[] = {
      {R"({"details":"x"})",
       "json: cannot read string into List.details (object wanted) at offset 11"},
      {R"({"details":{"uuid":1}})",
       "json: cannot read number into ListDetails.uuid (string wanted) at offset 19"},
      {R"({"items":[{"details":[]}]})",
       "json: cannot read array into Item.details (object wanted) at offset 21"},
      {R"({"items":[{"details":{"id":7}}]})",
       "json: cannot read number into ItemDetails.id (string wanted) at offset 27"},
      {R"({"items":[{"details":{"quantity":"1.5"}}]})",
       "json: cannot read string into ItemDetails.quantity (number wanted) at offset 33"},
      {R"({"items":[{"details":{"position":1e400}}]})",
       "json: cannot read number 1e400 into ItemDetails.position "
       "(a number within the range of a double wanted) at offset 33"},
      {R"({"items":[{"details":{"stamp":{}}}]})",
       "json: cannot read object into ItemDetails.stamp (string wanted) at offset 30"},
  };
  for (const auto& c : cases) {
    auto list = parseList(c.in);
    ASSERT_FALSE(list) << c.in;
    EXPECT_EQ(list.error().message(), c.message) << c.in;
  }
}

TEST(ListsTextTest, FormatsFieldsInOrder) {
  List list{"Groceries", "Home", {Item{"", "Milk", 1, false}, Item{"Dairy", "Eggs", 12, true}}, 3};
  EXPECT_EQ(formatList(list), "{Groceries Home [{ Milk 1 false} {Dairy Eggs 12 true}] 3}");
  // Empty strings still take their place between the blanks, which gives the two blanks before the
  // brackets.
  EXPECT_EQ(formatList(newList("")), "{  [] -1}");
  List nullItems;
  // The text form shows null items as [], so unlike the JSON it can't tell them from an empty
  // list. The id is 0 here because the list is default-made and not from newList.
  nullItems.nullItems = true;
  EXPECT_EQ(formatList(nullItems), "{  [] 0}");
}

}  // namespace
}  // namespace cartly
