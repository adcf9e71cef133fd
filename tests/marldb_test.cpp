// MarlDB over real collection files in a temporary directory.
#include "storage/marldb/marldb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lists/lists.h"
#include "marl/storage.h"
#include "sync/db.h"
#include "testfiles.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using testfiles::readFile;
using testfiles::writeFile;

// Exercises MarlDB's list operations and compares the lists it returns, its error texts and the
// bytes of its files. Lists go into "cache" and "original" through Store, whose returned keys are
// then queued as a pair. PopAll follows each pair back to its two lists, hands them to a callback
// and drops the entry once the callback succeeds, so tests store before they queue. The fixture
// gives every test its own root directory, and the last test runs the whole cycle from several
// threads.
List list(std::string name, std::string group, int64_t id, std::vector<Item> items) {
  List l;
  l.Name = std::move(name);
  l.Group = std::move(group);
  l.ID = id;
  l.Items = std::move(items);
  return l;
}

// Holds the paths but no database: each test opens its own and can drop and reopen it while the
// directory stays.
class MarlDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "marldb-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer, and the string
    // holds the real name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // This directory is not created here; creating it is left to NewMarlDB, and one test puts a
    // plain file in its place.
    dir_ = (root_ / "cartly-db").string();
  }
  // The test body's database handles are gone by now, since its locals are destroyed before
  // TearDown runs.
  void TearDown() override { fs::remove_all(root_); }

  // Returns null after recording a failure, which is why callers assert the pointer before using
  // it.
  std::shared_ptr<MarlDB> open() {
    auto db = NewMarlDB(dir_);
    EXPECT_TRUE(db) << db.error().message();
    return db ? *db : nullptr;
  }

  // The queue entries as (cache id, original id), in stored order.
  std::vector<std::pair<std::string, std::string>> queue(MarlDB& db) {
    auto entries = db.Query("queue").FindAll();
    EXPECT_TRUE(entries);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : *entries)
      out.emplace_back(e.Get("cache").dump(), e.Get("original").dump());
    return out;
  }

  fs::path root_;
  std::string dir_;
};

TEST_F(MarlDBTest, OpenCreatesThreeEmptyCollectionsAndReopenKeepsDocuments) {
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Name(), dir_);
  for (const char* file : {"cache.coll", "original.coll", "queue.coll"}) {
    EXPECT_TRUE(fs::exists(fs::path(dir_) / file)) << file;
    EXPECT_EQ(fs::file_size(fs::path(dir_) / file), 0u) << file;
  }
  // An item's values are title, text, quantity and checked, in that order.
  auto key = db->Store("cache", list("Groceries", "Home", 3, {{"", "Milk", 1, false}}));
  ASSERT_TRUE(key);
  ASSERT_TRUE(db->Queue(*key, "o-1"));
  // Gives up this handle before opening again, so that the checks below read what reached the
  // disk.
  db.reset();

  auto again = open();
  ASSERT_TRUE(again);
  auto got = again->Get("cache", "Groceries");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, list("Groceries", "Home", 3, {{"", "Milk", 1, false}}));
  EXPECT_EQ(queue(*again).size(), 1u);
}

TEST_F(MarlDBTest, OpenFailsWhenThePathIsAPlainFile) {
  // The file takes the very path the database directory would have.
  writeFile(dir_, "not a directory");
  auto db = NewMarlDB(dir_);
  ASSERT_FALSE(db);
  EXPECT_THAT(db.error().message(), StartsWith("opening " + dir_ + ": "));
  // The added "opening" text wraps the underlying error, which must stay reachable as the cause.
  ASSERT_NE(db.error().cause(), nullptr);
}

TEST_F(MarlDBTest, StoreOfAKnownNameChangesOnlyItemsAndKeepsTheKey) {
  auto db = open();
  ASSERT_TRUE(db);
  auto first = db->Store("cache", list("Groceries", "Home", 3, {{"", "Milk", 1, false}}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 36u);
  // Group, id and items all differ from the stored list, but the name is the same, so this is an
  // update of the items alone.
  auto second = db->Store("cache", list("Groceries", "Work", 9, {{"T", "Eggs", 12, true}}));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);

  auto got = db->Get("cache", "Groceries");
  ASSERT_TRUE(got);
  // "Home" and 3 come from the first call, the eggs from the second.
  EXPECT_EQ(*got, list("Groceries", "Home", 3, {{"T", "Eggs", 12, true}}));
  // One document, stored in the list's JSON form with the store's key order.
  EXPECT_EQ(readFile(fs::path(dir_) / "cache.coll"),
            "{\"_id\":\"" + *first +
                "\",\"group\":\"Home\",\"id\":3,\"items\":[{\"checked\":true,\"quantity\":12,"
                "\"text\":\"Eggs\",\"title\":\"T\"}],\"name\":\"Groceries\"}\n");
  // Another collection keeps its own document for the same name.
  auto other = db->Store("original", list("Groceries", "", -1, {}));
  ASSERT_TRUE(other);
  // Names are matched within one collection, so the same name in "original" gets a document and
  // key of its own.
  EXPECT_NE(*other, *first);
}

TEST_F(MarlDBTest, AListWithoutASequenceKeepsItsNullItems) {
  auto db = open();
  ASSERT_TRUE(db);
  // The text has no "items" member, which parseList records as NullItems instead of an ordinary
  // empty list.
  auto parsed = parseList(R"({"name":"Bare","id":4})");
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(db->Store("cache", *parsed));
  auto got = db->Get("cache", "Bare");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->NullItems);
  // Comparing the JSON forms as well shows that the list is written out as it was parsed.
  EXPECT_EQ(toJson(*got), toJson(*parsed));
}

TEST_F(MarlDBTest, GetReportsNotFoundForNoneAndForSeveral) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->Replace("cache", {list("A", "", 1, {}), list("B", "", 2, {}), list("A", "", 3, {})}));
  auto b = db->Get("cache", "B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ID, 2);

  // "A" is stored twice, "a" differs from it in case and "C" is absent. All three give the same
  // error, so Get succeeds just for a name held by exactly one document.
  for (const char* name : {"A", "a", "C"}) {
    auto got = db->Get("cache", name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), std::string("list ") + name + " not found in cache");
    // The names are also carried as data in the error, so a caller need not take the message
    // apart.
    const auto* detail = detailOf<NotFound>(got.error());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->cacheName, "cache");
    EXPECT_EQ(detail->listName, name);
  }
}

TEST_F(MarlDBTest, ListsCallsBackInStoredOrder) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Replace("cache", {list("Z", "", 1, {}), list("A", "", 2, {})}));
  // A new name is added at the end. The result Z, A, M follows neither the names nor the ids,
  // where -1 would come first.
  ASSERT_TRUE(db->Store("cache", list("M", "", -1, {})));
  std::vector<std::string> names;
  ASSERT_TRUE(db->Lists("cache", [&](List l) { names.push_back(l.Name); }));
  EXPECT_THAT(names, ElementsAre("Z", "A", "M"));
}

TEST_F(MarlDBTest, ReplaceWithNothingLeavesAnEmptyFile) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Store("original", list("A", "", 1, {{"", "x", 1, false}})));
  // Replacing with no lists empties the collection but does not drop it: the file stays at 0 bytes
  // and the collection is still reported.
  ASSERT_TRUE(db->Replace("original", {}));
  EXPECT_EQ(fs::file_size(fs::path(dir_) / "original.coll"), 0u);
  auto has = db->HasCollection("original");
  ASSERT_TRUE(has);
  EXPECT_TRUE(*has);
  int calls = 0;
  ASSERT_TRUE(db->Lists("original", [&](List) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

TEST_F(MarlDBTest, UnknownCollectionsFail) {
  auto db = open();
  ASSERT_TRUE(db);
  // Opening creates "cache", "original" and "queue". Store does not add a collection under another
  // name.
  auto stored = db->Store("other", list("A", "", 1, {}));
  ASSERT_FALSE(stored);
  EXPECT_TRUE(is(stored.error(), marl::ErrCollectionNotExist));
  EXPECT_EQ(stored.error().message(), "no such collection");
  auto got = db->Get("other", "A");
  ASSERT_FALSE(got);
  EXPECT_TRUE(is(got.error(), marl::ErrCollectionNotExist));
  // Lists puts the collection's name in front of the message, yet the error is still recognized as
  // the same kind.
  Status listed = db->Lists("other", [](List) {});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "collection other: no such collection");
  EXPECT_TRUE(is(listed.error(), marl::ErrCollectionNotExist));

  // A dropped collection is gone until Replace creates it again.
  ASSERT_TRUE(db->DropCollection("cache"));
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "cache.coll"));
  EXPECT_FALSE(db->Get("cache", "A"));
  // Unlike Store, Replace does not need the collection to exist.
  ASSERT_TRUE(db->Replace("cache", {list("A", "", 1, {})}));
  EXPECT_TRUE(db->Get("cache", "A"));
}

TEST_F(MarlDBTest, ListsNamesTheDocumentItCannotRead) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Store("cache", list("Good", "", 1, {})));
  // The id is a string where a list needs a number, and the nested "extra" shows how deep the
  // error's rendering goes.
  marl::Document bad(marl::Json{{"name", "Bad"}, {"id", "7"}, {"extra", {{"n", 1.5}}}});
  // InsertOne takes any document, so it can plant one that Store could not produce from a list.
  auto id = db->InsertOne("cache", bad);
  ASSERT_TRUE(id);
  std::vector<std::string> seen;
  Status listed = db->Lists("cache", [&](List l) { seen.push_back(l.Name); });
  ASSERT_FALSE(listed);
  // The message ends with the whole document, its members in sorted order and its strings without
  // quotes, so the text "7" appears as id:7.
  EXPECT_THAT(listed.error().message(),
              ::testing::EndsWith(": {_id:" + *id + " extra:{n:1.5} id:7 name:Bad}"));
  EXPECT_NE(listed.error().cause(), nullptr);
  // The callback had already received the list before the bad one; a failure does not take back
  // earlier calls.
  EXPECT_THAT(seen, ElementsAre("Good"));
}

TEST_F(MarlDBTest, PopAllSendsInQueueOrderAndEmptiesTheQueueFile) {
  auto db = open();
  ASSERT_TRUE(db);
  std::vector<std::string> cacheKeys;
  for (const char* name : {"A", "B", "C"}) {
    // The item text marks the cached version, while the original has no items. The callback can
    // thus tell whether its two arguments were swapped.
    auto c = db->Store("cache", list(name, "", 1, {{"", std::string("c-") + name, 1, true}}));
    auto o = db->Store("original", list(name, "", 1, {}));
    ASSERT_TRUE(c && o);
    ASSERT_TRUE(db->Queue(*c, *o));
  }
  // The callback may store into the database while PopAll runs.
  std::vector<std::string> sent;
  Status popped = db->PopAll([&](List cache, List original) -> Status {
    EXPECT_EQ(cache.Name, original.Name);
    EXPECT_TRUE(original.Items.empty());
    sent.push_back(cache.Items.at(0).Text);
    // Fails on the second entry: A has been sent and removed by then, while B stays queued because
    // its callback failed and C is never reached.
    if (sent.size() == 2) return fail(Error("server down"));
    return db->Store("original", cache).has_value() ? Status{} : fail(Error("store"));
  });
  ASSERT_FALSE(popped);
  EXPECT_EQ(popped.error().message(), "callback returned error: server down");
  EXPECT_THAT(sent, ElementsAre("c-A", "c-B"));
  // B and C remain.
  EXPECT_EQ(queue(*db).size(), 2u);

  sent.clear();
  ASSERT_TRUE(db->PopAll([&](List cache, List) -> Status {
    sent.push_back(cache.Items.at(0).Text);
    return {};
  }));
  // The next run starts again with the entry that failed, so B is sent a second time and the order
  // is kept.
  EXPECT_THAT(sent, ElementsAre("c-B", "c-C"));
  EXPECT_EQ(readFile(fs::path(dir_) / "queue.coll"), "");

  int calls = 0;
  // An empty queue is a success without any callback.
  ASSERT_TRUE(db->PopAll([&](List, List) -> Status {
    ++calls;
    return {};
  }));
  EXPECT_EQ(calls, 0);
}

TEST_F(MarlDBTest, PopAllStopsAtAStaleIdAndKeepsTheEntry) {
  auto db = open();
  ASSERT_TRUE(db);
  auto c = db->Store("cache", list("A", "", 1, {}));
  auto o = db->Store("original", list("A", "", 1, {}));
  ASSERT_TRUE(c && o);
  ASSERT_TRUE(db->Queue(*c, *o));
  // The same list is written again under a new id, so the queued key points at nothing although a
  // list named A exists.
  ASSERT_TRUE(db->Replace("cache", {list("A", "", 1, {})}));

  int calls = 0;
  Status popped = db->PopAll([&](List, List) -> Status {
    ++calls;
    return {};
  });
  ASSERT_FALSE(popped);
  // Entries refer to lists by key, so the key stands where Get would put the name.
  EXPECT_EQ(popped.error().message(), "list " + *c + " not found in cache");
  const auto* detail = detailOf<NotFound>(popped.error());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->listName, *c);
  EXPECT_EQ(calls, 0);
  // The entry is kept, so the failed change is not silently lost.
  EXPECT_EQ(queue(*db).size(), 1u);
}

TEST_F(MarlDBTest, PopAllReportsACorruptQueueEntry) {
  struct Case {
    const char* name;
    marl::Json entry;     // planted in "queue"; "c" and "o" stand for the stored ids
    std::string message;  // "%s" stands for the entry's rendering
  };
  auto db = open();
  ASSERT_TRUE(db);
  auto c = db->Store("cache", list("A", "", 1, {}));
  auto o = db->Store("original", list("A", "", 1, {}));
  ASSERT_TRUE(c && o);
  // Each message is the fixed start of the expected text; the rendering of the entry is appended
  // in the loop, once its id is known. A missing member is reported as null.
  const Case cases[] = {
      {"cache is a number",
       {{"cache", 42}, {"original", *o}},
       "database corruption (" + dir_ + " | cache); expected a string id, got 42. doc = "},
      {"cache is missing",
       {{"original", *o}},
       "database corruption (" + dir_ + " | cache); expected a string id, got null. doc = "},
      {"original is an object",
       {{"cache", *c}, {"original", {{"x", true}}}},
       "database corruption (" + dir_ + " | original); expected a string id, got {x:true}. doc = "},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Clears the entry left by the previous row, which PopAll would otherwise meet first.
    ASSERT_TRUE(db->Query("queue").Delete());
    marl::Document entry(tc.entry);
    // InsertOne writes the new id into entry, so the fields rendered below include the same "_id"
    // as the stored entry.
    ASSERT_TRUE(db->InsertOne("queue", entry));
    int calls = 0;
    Status popped = db->PopAll([&](List, List) -> Status {
      ++calls;
      return {};
    });
    ASSERT_FALSE(popped);
    EXPECT_EQ(popped.error().message(), tc.message + formatDocValue(entry.fields()));
    EXPECT_EQ(calls, 0);
    // A corrupt entry is reported but not removed.
    EXPECT_EQ(queue(*db).size(), 1u);
  }
}

TEST_F(MarlDBTest, PopAllReportsADocumentThatIsNotAList) {
  auto db = open();
  ASSERT_TRUE(db);
  // "items" is a string where a list needs an array. The queued key does lead to a document, so
  // the failure comes from converting it rather than from the lookup.
  marl::Document bad(marl::Json{{"name", "A"}, {"items", "none"}});
  auto c = db->InsertOne("cache", bad);
  auto o = db->Store("original", list("A", "", 1, {}));
  ASSERT_TRUE(c && o);
  ASSERT_TRUE(db->Queue(*c, *o));
  Status popped = db->PopAll([](List, List) -> Status { return {}; });
  ASSERT_FALSE(popped);
  EXPECT_THAT(popped.error().message(), StartsWith("error unmarshaling document: "));
  EXPECT_NE(popped.error().cause(), nullptr);
}

TEST(FormatDocValue, RendersMemberNamesAndValues) {
  // Whole numbers lose their fraction, so 42.0 gives 42. Members are sorted by name, and an empty
  // string leaves nothing after its colon, as in "{c: d:false}".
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
TEST_F(MarlDBTest, ConcurrentStoresQueuesAndPops) {
  auto db = open();
  ASSERT_TRUE(db);
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  // Callbacks can run on several threads, so the shared multiset needs its own lock.
  std::mutex sentMu;
  std::multiset<std::string> sent;
  auto popAll = [&] {
    Status popped = db->PopAll([&](List cache, List) -> Status {
      std::lock_guard lock(sentMu);
      sent.insert(cache.Name);
      return {};
    });
    // Threads just count their failures; the total is checked after they have been joined.
    if (!popped) ++failures;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the thread runs; the other variables are
    // shared by reference and outlive the threads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::string name = "list-" + std::to_string(i);
        // The threads use the same 15 names, so they compete to create each list. Whichever comes
        // first creates the document and the others must update it.
        auto c = db->Store("cache", list(name, "", -1, {{"", std::to_string(t), 1, false}}));
        auto o = db->Store("original", list(name, "", -1, {}));
        if (!c || !o || !db->Queue(*c, *o)) ++failures;
        // Spreads the pops over the rounds: thread 0 pops at rounds 0, 5 and 10, thread 3 at 3, 8
        // and 13. That makes 12 pops mixed in with the stores.
        if (i % 5 == t % 5) popAll();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Sends what was queued after the last pop inside the threads; without it the totals below could
  // fall short.
  popAll();
  EXPECT_EQ(failures.load(), 0);
  // 4 threads times 15 rounds make 60 entries. A lost entry would lower the count and one sent
  // twice would raise it.
  EXPECT_EQ(sent.size(), size_t{kThreads * kRounds});
  for (int i = 0; i < kRounds; ++i) {
    std::string name = "list-" + std::to_string(i);
    EXPECT_EQ(sent.count(name), size_t{kThreads}) << name;
    // Get fails when a name has several documents, so this also shows that racing stores created
    // no duplicates.
    EXPECT_TRUE(db->Get("cache", name)) << name;
    EXPECT_TRUE(db->Get("original", name)) << name;
  }
  EXPECT_TRUE(queue(*db).empty());
}

}  // namespace
}  // namespace cartly
