// MarlDb over real collection files in a temporary directory: opening, the
// list operations, and where it differs from the in-memory database.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "marl_db_fixture.h"

namespace cartly::testing_marl_db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Works on one database directory through the list operations and checks both the lists that come
// back and the bytes on disk. store adds a document or updates the one with the same name, replace
// sets the content of a whole collection, and get and lists turn documents back into List values.
// Cases that need records the list operations would not write either plant them through marl or
// write the file before opening. The closing test checks the text form of document values, the
// same form that ends the error of lists for an unreadable document.
TEST_F(MarlDbTest, OpenCreatesThreeEmptyCollectionsAndReopenKeepsDocuments) {
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->name(), dir_);
  for (const char* file : {"cache.coll", "original.coll", "queue.coll"}) {
    EXPECT_TRUE(fs::exists(fs::path(dir_) / file)) << file;
    EXPECT_EQ(fs::file_size(fs::path(dir_) / file), 0u) << file;
  }
  auto key = db->store(Collection::kCache, list("Groceries", "Home", 3, {{"", "Milk", 1, false}}));
  ASSERT_TRUE(key);
  ASSERT_TRUE(db->queue(*key, "o-1"));
  db.reset();

  auto again = open();
  ASSERT_TRUE(again);
  auto got = again->get(Collection::kCache, "Groceries");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, list("Groceries", "Home", 3, {{"", "Milk", 1, false}}));
  EXPECT_EQ(queued(), 1u);
}

TEST_F(MarlDbTest, OpenFailsWhenThePathIsAPlainFile) {
  // The path that should become the directory is taken by a file, so the open has to fail.
  writeFile(dir_, "not a directory");
  auto db = newMarlDb(dir_);
  ASSERT_FALSE(db);
  EXPECT_THAT(db.error().message(), StartsWith("opening " + dir_ + ": "));
  // The message only adds the path in front; the underlying error stays reachable as the cause.
  ASSERT_NE(db.error().cause(), nullptr);
}

TEST_F(MarlDbTest, StoreOfAKnownNameChangesOnlyItemsAndKeepsTheKey) {
  auto db = open();
  ASSERT_TRUE(db);
  auto first =
      db->store(Collection::kCache, list("Groceries", "Home", 3, {{"", "Milk", 1, false}}));
  ASSERT_TRUE(first);
  // A key is a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(first->size(), 36u);
  auto second =
      db->store(Collection::kCache, list("Groceries", "Work", 9, {{"T", "Eggs", 12, true}}));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);

  auto got = db->get(Collection::kCache, "Groceries");
  ASSERT_TRUE(got);
  // Group and id keep the values of the first store, "Home" and 3, although the second one passed
  // "Work" and 9. Only the items come from the second call.
  EXPECT_EQ(*got, list("Groceries", "Home", 3, {{"T", "Eggs", 12, true}}));
  // One document, stored in the list's JSON form with the store's key order.
  EXPECT_EQ(readFile(fs::path(dir_) / "cache.coll"),
            "{\"_id\":\"" + *first +
                "\",\"group\":\"Home\",\"id\":3,\"items\":[{\"checked\":true,\"quantity\":12,"
                "\"text\":\"Eggs\",\"title\":\"T\"}],\"name\":\"Groceries\"}\n");
  // Another collection keeps its own document for the same name.
  auto other = db->store(Collection::kOriginal, list("Groceries", "", -1, {}));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
}

TEST_F(MarlDbTest, AListWithoutASequenceKeepsItsNullItems) {
  auto db = open();
  ASSERT_TRUE(db);
  auto parsed = parseList(R"({"name":"Bare","id":4})");
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(db->store(Collection::kCache, *parsed));
  auto got = db->get(Collection::kCache, "Bare");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->nullItems);
  // The JSON forms are compared too, so that missing items can't turn into an empty sequence on
  // their way through the file.
  EXPECT_EQ(toJson(*got), toJson(*parsed));
}

TEST_F(MarlDbTest, GetReportsNotFoundForNoneAndForSeveral) {
  auto db = open();
  ASSERT_TRUE(db);
  // replace accepts two lists with the same name, which store would merge into one document.
  ASSERT_TRUE(db->replace(Collection::kCache,
                          {list("A", "", 1, {}), list("B", "", 2, {}), list("A", "", 3, {})}));
  auto b = db->get(Collection::kCache, "B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, 2);

  // "A" matches two documents, "a" differs from them in case only, and "C" matches none. All three
  // give the same NotFound error, so a caller can't tell an ambiguous name from a missing one.
  for (const char* name : {"A", "a", "C"}) {
    auto got = db->get(Collection::kCache, name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), std::string("list ") + name + " not found in cache");
    const auto* detail = detailOf<NotFound>(got.error());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->cacheName, "cache");
    EXPECT_EQ(detail->listName, name);
  }
}

TEST_F(MarlDbTest, ListsCallsBackInStoredOrder) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->replace(Collection::kCache, {list("Z", "", 1, {}), list("A", "", 2, {})}));
  // A document with a new name goes to the end of the collection, behind those that replace wrote,
  // and nothing sorts by name.
  ASSERT_TRUE(db->store(Collection::kCache, list("M", "", -1, {})));
  std::vector<std::string> names;
  ASSERT_TRUE(db->lists(Collection::kCache, [&](List l) { names.push_back(l.name); }));
  EXPECT_THAT(names, ElementsAre("Z", "A", "M"));
}

TEST_F(MarlDbTest, ReplaceWithNothingLeavesAnEmptyFile) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->store(Collection::kOriginal, list("A", "", 1, {{"", "x", 1, false}})));
  ASSERT_TRUE(db->replace(Collection::kOriginal, {}));
  // The collection still exists with no records, so lists succeeds below; a dropped collection
  // would make it fail.
  EXPECT_EQ(fs::file_size(fs::path(dir_) / "original.coll"), 0u);
  int calls = 0;
  ASSERT_TRUE(db->lists(Collection::kOriginal, [&](List) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

TEST_F(MarlDbTest, DroppedCollectionIsGoneUntilReplaceCreatesItAgain) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->store(Collection::kCache, list("A", "", 1, {})));
  ASSERT_TRUE(db->store(Collection::kOriginal, list("A", "", 1, {})));
  ASSERT_TRUE(db->dropCollection(Collection::kCache));
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "cache.coll"));

  // store does not bring a dropped collection back, even for a list it could have held before.
  // Callers have to use replace for that.
  auto stored = db->store(Collection::kCache, list("A", "", 1, {}));
  ASSERT_FALSE(stored);
  EXPECT_TRUE(is(stored.error(), marl::kErrCollectionNotExist));
  EXPECT_EQ(stored.error().message(), "no such collection");
  auto got = db->get(Collection::kCache, "A");
  ASSERT_FALSE(got);
  EXPECT_TRUE(is(got.error(), marl::kErrCollectionNotExist));
  Status listed = db->lists(Collection::kCache, [](List) {});
  ASSERT_FALSE(listed);
  // lists puts the collection's name in front of the message, but the error is still recognised by
  // is(), so callers should test with is() and not compare texts.
  EXPECT_EQ(listed.error().message(), "collection cache: no such collection");
  EXPECT_TRUE(is(listed.error(), marl::kErrCollectionNotExist));
  EXPECT_TRUE(db->get(Collection::kOriginal, "A"));  // the other collection is untouched

  ASSERT_TRUE(db->replace(Collection::kCache, {list("A", "", 1, {})}));
  EXPECT_TRUE(db->get(Collection::kCache, "A"));
}

TEST_F(MarlDbTest, ListsNamesTheDocumentItCannotRead) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->store(Collection::kCache, list("Good", "", 1, {})));
  std::string id;
  // plantRaw uses fatal assertions, which only leave the helper itself. The macro makes such a
  // failure end this test as well, before a null db is used.
  ASSERT_NO_FATAL_FAILURE(plantRaw(db, [&](marl::Db& raw) {
    // marl accepts any members here, but a List needs a number as its id, and this one is the
    // string "7".
    marl::Document bad(marl::Json{{"name", "Bad"}, {"id", "7"}, {"extra", {{"n", 1.5}}}});
    auto inserted = raw.insertOne("cache", bad);
    ASSERT_TRUE(inserted);
    id = *inserted;
  }));
  std::vector<std::string> seen;
  Status listed = db->lists(Collection::kCache, [&](List l) { seen.push_back(l.name); });
  ASSERT_FALSE(listed);
  // The message ends with the whole document, its members sorted by name, so the bad record can be
  // found by its _id.
  EXPECT_THAT(listed.error().message(),
              ::testing::EndsWith(": {_id:" + id + " extra:{n:1.5} id:7 name:Bad}"));
  EXPECT_NE(listed.error().cause(), nullptr);
  // The good document comes first in the file and reached the callback before the error, so a
  // caller may have handled some lists when lists fails.
  EXPECT_THAT(seen, ElementsAre("Good"));
}

TEST_F(MarlDbTest, PopAllKeepsAsideAnEntryThatReplaceLeftStale) {
  auto db = open();
  ASSERT_TRUE(db);
  auto c = db->store(Collection::kCache, list("A", "", 1, {}));
  auto o = db->store(Collection::kOriginal, list("A", "", 1, {}));
  ASSERT_TRUE(c && o);
  ASSERT_TRUE(db->queue(*c, *o));
  // The new list differs in its id, 2 instead of 1, and its document gets another key. The cache
  // key in the queue entry then leads nowhere.
  ASSERT_TRUE(db->replace(Collection::kCache, {list("A", "", 2, {})}));

  int calls = 0;
  // An entry that can't be resolved is no failure of popAll: it leaves the queue without a
  // callback and is kept in "damaged" with both of its keys.
  ASSERT_TRUE(db->popAll([&](List, List) -> Status {
    ++calls;
    return {};
  }));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(queued(), 0u);
  auto aside = keptAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0]["cache"], *c);
  EXPECT_EQ(aside[0]["original"], *o);
}

// A list is stored as its JSON form reads back, with every number a double,
// and only when reading the document gives back that same form.
TEST_F(MarlDbTest, StoreKeepsWhatReadsBackAndRefusesTheRest) {
  // The first list shows what is escaped: quotes, backslashes and control characters, while <&>,
  // byte 7f and U+2028 are written as they are. The second holds a byte that is not valid UTF-8
  // and is refused. The third has 2^62 and -2^63, large powers of two that a double holds exactly;
  // 2^62 + 1 would not survive.
  const struct {
    List list;
    std::string refusal;  // empty: stored
    std::string record;   // when stored: the record after its "_id" member
  } cases[] = {
      {list("Odd <&> \"q\"", "g\\h", -1,
            {{"", "tab\there\nnl \x01 \x7f \xe2\x80\xa8 \xc3\xa9 \xef\xbf\xbd", -3, false}}),
       "",
       "\"group\":\"g\\\\h\",\"id\":-1,\"items\":[{\"checked\":false,\"quantity\":-3,"
       "\"text\":\"tab\\there\\nnl \\u0001 \x7f \xe2\x80\xa8 \xc3\xa9 \xef\xbf\xbd\","
       "\"title\":\"\"}],\"name\":\"Odd <&> \\\"q\\\"\"}"},
      {list("Bad", "", 1, {{"", "x\xff", 1, false}}),
       "list Bad can't be stored: it would read back differently", ""},
      {list("Wide", "", int64_t{1} << 62, {{"", "q", INT64_MIN, false}}), "",
       "\"group\":\"\",\"id\":4611686018427387904,\"items\":[{\"checked\":false,"
       "\"quantity\":-9223372036854775808,\"text\":\"q\",\"title\":\"\"}],\"name\":\"Wide\"}"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.list.name);
    auto db = open();
    ASSERT_TRUE(db);
    auto key = db->store(Collection::kCache, tc.list);
    if (!tc.refusal.empty()) {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().message(), tc.refusal);
      // A refused list leaves nothing behind, so the file is still empty for the next case.
      EXPECT_EQ(readFile(fs::path(dir_) / "cache.coll"), "");
      continue;
    }
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(readFile(fs::path(dir_) / "cache.coll"),
              "{\"_id\":\"" + *key + "\"," + tc.record + "\n");
    std::vector<List> read;
    ASSERT_TRUE(db->lists(Collection::kCache, [&](List l) { read.push_back(std::move(l)); }));
    EXPECT_THAT(read, ElementsAre(tc.list));
    // The cases share one directory. Dropping the collection and creating it again with nothing
    // gives the next case an empty file, which its check of the whole content needs.
    ASSERT_TRUE(db->dropCollection(Collection::kCache));
    ASSERT_TRUE(db->replace(Collection::kCache, {}));
  }
}

// Records written otherwise than this database writes them (keys in another
// order, white space, numbers with a fraction) read as marl reads them, and
// count as the same content.
TEST_F(MarlDbTest, RecordsWrittenInAnotherFormReadAndCompareByValue) {
  // The file is written before any database exists, so the test has to create the directory
  // itself.
  fs::create_directories(dir_);
  // Record A has its members out of order and the numbers 1.0 and 2e0, B is in the usual form, and
  // C differs from that form only by white space after colons and commas.
  writeFile(fs::path(dir_) / "cache.coll",
            "{\"name\":\"A\",\"_id\":\"11111111-1111-4111-8111-111111111111\",\"group\":\"\","
            "\"id\":1.0,\"items\":[{\"title\":\"\",\"text\":\"x\",\"quantity\":2e0,"
            "\"checked\":true}]}\n"
            "{\"_id\":\"22222222-2222-4222-8222-222222222222\",\"group\":\"\",\"id\":2,"
            "\"items\":null,\"name\":\"B\"}\n"
            "{\"_id\": \"33333333-3333-4333-8333-333333333333\", \"group\":\"\",\"id\":3,"
            "\"items\":null,\"name\":\"C\"}\n");
  auto db = open();
  ASSERT_TRUE(db);
  std::vector<List> read;
  ASSERT_TRUE(db->lists(Collection::kCache, [&](List l) { read.push_back(std::move(l)); }));
  List a = list("A", "", 1, {{"", "x", 2, true}});
  List b = list("B", "", 2, {});
  // A null "items" member has to come back as this flag, not merely as an empty vector.
  b.nullItems = true;
  List c = list("C", "", 3, {});
  c.nullItems = true;
  EXPECT_THAT(read, ElementsAre(a, b, c));

  std::string bytes = readFile(fs::path(dir_) / "cache.coll");
  ASSERT_TRUE(db->replace(Collection::kCache, {a, b, c}));
  // The content is equal by value, so replace writes nothing. A rewrite would show, since 1.0
  // would become 1 and the members of A would be sorted.
  EXPECT_EQ(readFile(fs::path(dir_) / "cache.coll"), bytes);
  ASSERT_TRUE(db->replace(Collection::kCache, {a, b}));
  // Leaving out C is a real change, so the file must differ now.
  EXPECT_NE(readFile(fs::path(dir_) / "cache.coll"), bytes);
  read.clear();
  ASSERT_TRUE(db->lists(Collection::kCache, [&](List l) { read.push_back(std::move(l)); }));
  EXPECT_THAT(read, ElementsAre(a, b));
}

// Details are stored in marl's own form (members sorted at every depth, the
// server's copy as a text, so that it keeps its order and number forms) and
// read back exactly; a change in them alone is a change.
TEST_F(MarlDbTest, DetailsAreStoredInTheStoresFormAndReadBackExactly) {
  const fs::path file = fs::path(dir_) / "cache.coll";
  const List stored = withDetails("Groceries");
  std::string key;
  {
    auto db = open();
    ASSERT_TRUE(db);
    key = db->store(Collection::kCache, stored).value();
  }
  const std::string record = readFile(file);
  EXPECT_EQ(
      record,
      R"({"_id":")" + key +
          R"(","details":{"createdAt":"2024-05-01T10:00:00.123","marker":"m-1","uuid":"u-1"},)"
          R"("group":"Home","id":3,"items":[{"checked":true,"details":{"foodId":"f","id":"i-1",)"
          R"("labelId":"l","note":"semi\n","position":3,"quantity":1.75,)"
          R"("stamp":"2024-05-01T10:00:00.123456 é","unitId":"u"},"quantity":2,)"
          R"("text":"milk","title":"Dairy"},{"checked":false,"quantity":1,"text":"salt",)"
          R"("title":""},{"checked":false,"details":{"foodId":"","id":"","labelId":"",)"
          R"("note":"","position":0,"quantity":0,"unitId":""},"quantity":0,"text":"pepper",)"
          R"("title":""}],"name":"Groceries"})"
          "\n");
  // Exactly what marl's own writer makes of the document.
  auto decoded = marl::decodeObject(std::string_view(record).substr(0, record.size() - 1));
  ASSERT_TRUE(decoded);
  // The closing line feed was cut off before decoding, because it ends the record and is not part
  // of the object, and is added back for the comparison.
  EXPECT_EQ(marl::encodeJson(*decoded).value() + "\n", record);

  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->get(Collection::kCache, listKey(stored)).value(), stored);
  std::vector<List> read;
  ASSERT_TRUE(db->lists(Collection::kCache, [&](List l) { read.push_back(std::move(l)); }));
  EXPECT_THAT(read, ElementsAre(stored));
  // The same content costs no rewrite.
  ASSERT_TRUE(db->replace(Collection::kCache, {stored}));
  // Storing equal content returns the existing key, and the file keeps its bytes.
  EXPECT_EQ(db->store(Collection::kCache, stored).value(), key);
  EXPECT_EQ(readFile(file), record);

  // A change in the details alone, through Store (marl rewrites the
  // document) and through Replace.
  static const std::function<void(List&)> changes[] = {
      [](List& l) { l.items[2].details->note = "coarse"; },
      [](List& l) { l.items[0].details->stamp = "2024-05-02"; },
      [](List& l) { l.items[0].details->quantity = 0.1; },
      [](List& l) { l.items[0].details->recipes = {"Pancakes", "Waffles"}; },
      [](List& l) { l.details->labelOrder = {"l2", "l1"}; },
      [](List& l) { l.items[0].details->recipes = {"Waffles"}; },
      [](List& l) { l.items[2].details.reset(); },
      [](List& l) { l.details->uuid = "u-2"; },
      [](List& l) { l.details.reset(); },
  };
  // The changes pile up in want, so their order matters: the resets of the third item's details
  // and of the list's details must come after the changes that write through them.
  List want = stored;
  for (const auto& change : changes) {
    change(want);
    ASSERT_TRUE(db->store(Collection::kCache, want));
    EXPECT_EQ(db->get(Collection::kCache, listKey(want)).value(), want);
    // The same content goes to the other collection through replace, so both ways of writing have
    // to notice a change that touches only details.
    ASSERT_TRUE(db->replace(Collection::kOriginal, {want}));
    EXPECT_EQ(db->get(Collection::kOriginal, listKey(want)).value(), want);
  }
  // A second database is opened on the same directory while db is still alive, and it reads the
  // last change from the files.
  EXPECT_EQ(open()->get(Collection::kCache, listKey(want)).value(), want);

  // Recipe names and label order, in marl's byte order like the rest.
  List named = stored;
  // This starts from stored again, since want has lost the details that are set here.
  named.details->labelOrder = {"l2", "l1"};
  named.items[0].details->recipes = {"Pancakes"};
  ASSERT_TRUE(db->replace(Collection::kOriginal, {named}));
  const std::string namedRecord = readFile(fs::path(dir_) / "original.coll");
  // Members are sorted, so labelOrder falls between createdAt and marker, but the array keeps its
  // own order, l2 before l1.
  EXPECT_THAT(namedRecord, HasSubstr(R"("createdAt":"2024-05-01T10:00:00.123","labelOrder":["l2",)"
                                     R"("l1"],"marker")"));
  EXPECT_THAT(namedRecord, HasSubstr(R"("quantity":1.75,"recipes":["Pancakes"],"stamp")"));
  auto namedDecoded =
      marl::decodeObject(std::string_view(namedRecord).substr(0, namedRecord.size() - 1));
  ASSERT_TRUE(namedDecoded);
  EXPECT_EQ(marl::encodeJson(*namedDecoded).value() + "\n", namedRecord);
  EXPECT_EQ(db->get(Collection::kOriginal, listKey(named)).value(), named);

  // marl holds no NaN or infinity.
  List infinite = stored;
  // The refusal below counts items from 1, so items[0] is reported as item 1.
  infinite.items[0].details->position = HUGE_VAL;
  auto refused = db->store(Collection::kCache, infinite);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "list Groceries can't be stored: item 1 (milk) has a quantity or position that is not "
            "a finite number");
}

TEST(FormatDocValue, RendersMemberNamesAndValues) {
  // Strings appear without quotes, whole doubles without a fraction, and members in sorted order,
  // so "d" and "c" come out as c, then d. An empty string leaves nothing after its colon, as in
  // "c: d:false".
  const struct {
    marl::Json value;
    std::string text;
  } cases[] = {
      {nullptr, "null"},
      {true, "true"},
      {42.0, "42"},
      {-1.5, "-1.5"},
      {"two words", "two words"},
      {marl::Json::array(), "[]"},
      {marl::Json::object(), "{}"},
      {{{"_id", "u-1"}, {"cache", 42}, {"list", {1, "a", nullptr}}},
       "{_id:u-1 cache:42 list:[1 a null]}"},
      {{{"b", {{"d", false}, {"c", ""}}}}, "{b:{c: d:false}}"},
  };
  for (const auto& tc : cases) EXPECT_EQ(formatDocValue(tc.value), tc.text) << tc.value.dump();
}

// Several threads storing the same new names, queueing and popping at once:
// every name ends up as exactly one document and every entry is sent once.

}  // namespace
}  // namespace cartly::testing_marl_db
