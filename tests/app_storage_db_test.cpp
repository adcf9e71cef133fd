// The app-storage database's operations over real files in a temporary
// directory: keys, the queue, replacing, listing and dropping.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_storage_db_fixture.h"
#include "testing/log_capture.h"

namespace cartly::testing_app_storage {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST_F(AppStorageDbTest, StoringANameTwiceRewritesOneFile) {
  auto db = open();
  Result<std::string> first = db->store(Collection::kCache, named("Groceries", {"milk", "eggs"}));
  Result<std::string> second = db->store(Collection::kCache, named("Groceries", {"bread"}, 7));
  Result<std::string> other = db->store(Collection::kOriginal, named("Groceries"));
  ASSERT_TRUE(first && second && other);
  // The key belongs to the name within its collection: neither the new items nor the other id (1,
  // then 7) changes it, while the same name in the other collection gets a key of its own.
  EXPECT_EQ(*first, *second);
  EXPECT_NE(*first, *other);
  // A list's file is named by its key, a dot and the list's name. The exact match also shows that
  // the rewrite left no second file behind.
  EXPECT_THAT(files("cache"), ElementsAre(*first + ".Groceries"));
  EXPECT_EQ(db->get(Collection::kCache, "Groceries").value(), named("Groceries", {"bread"}, 7));
}

TEST_F(AppStorageDbTest, GetOfANameNotInTheIndex) {
  auto db = open();
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    Result<List> got = db->get(collection, "A");
    ASSERT_FALSE(got) << collectionName(collection);
    EXPECT_EQ(got.error().message(), "didn't find A in the index") << collectionName(collection);
  }
  // A failed get must not create anything. As iterating a missing folder throws, this also shows
  // that all three folders exist in a database that holds no lists.
  for (const char* dir : {"cache", "original", "queue"}) EXPECT_TRUE(files(dir).empty()) << dir;
}

TEST_F(AppStorageDbTest, QueueWritesOneEntryFilePerChange) {
  auto db = open();
  // Keys are taken as given, without a check that they name stored lists; the quote in the second
  // one shows that the entry is escaped as JSON.
  ASSERT_TRUE(db->queue("C1", "O\"1"));
  std::vector<std::string> entries = files("queue");
  ASSERT_EQ(entries.size(), 1u);
  // The file name is a bare ULID, whose text sorts by creation time, so sorting the names gives
  // the queue order.
  EXPECT_TRUE(parseUlid(entries[0]));
  EXPECT_EQ(content(home() / "queue" / entries[0]), R"({"cache":"C1","original":"O\"1"})");
}

TEST_F(AppStorageDbTest, PopAllHandsOutPairsInQueueOrderAndStopsAtAFailure) {
  auto db = open();
  std::vector<std::string> keys;
  for (const char* name : {"one", "two", "three"}) {
    // Only the cache version has an item, so the callback below would notice if the two lists were
    // handed over the wrong way round.
    std::string c = db->store(Collection::kCache, named(name, {"edited"})).value();
    std::string o = db->store(Collection::kOriginal, named(name)).value();
    ASSERT_TRUE(db->queue(c, o));
  }
  Error boom("boom");
  std::vector<std::string> seen;
  Status st = db->popAll([&](List c, List o) -> Status {
    EXPECT_EQ(c.name, o.name);
    EXPECT_EQ(c.items.size(), 1u);
    EXPECT_TRUE(o.items.empty());
    seen.push_back(c.name);
    // An entry leaves the queue only once its callback succeeds: "one" is gone, while "two", which
    // failed, and "three", which was not reached, make up the two files left.
    if (c.name == "two") return fail(boom);
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "callback returned error: boom");
  // The added prefix changes the message only; the callback's own error can still be recognised
  // inside the returned one.
  EXPECT_TRUE(is(st.error(), boom));
  EXPECT_THAT(seen, ElementsAre("one", "two"));
  EXPECT_EQ(files("queue").size(), 2u);

  // The next walk begins with the entry that failed, so a callback must be able to take the same
  // change more than once.
  EXPECT_THAT(drain(*db), ElementsAre("two", "three"));
  EXPECT_TRUE(files("queue").empty());
  EXPECT_TRUE(drain(*db).empty());
}

TEST_F(AppStorageDbTest, PopAllSetsAsideAnEntryThatResolvesToNothingAndGoesOn) {
  auto db = open();
  std::string c = db->store(Collection::kCache, named("A")).value();
  std::string o = db->store(Collection::kOriginal, named("A")).value();
  ASSERT_TRUE(db->queue(c, o));
  ASSERT_TRUE(db->queue("01ARYZ6S410000000000000000", o));
  // An empty key resolves to nothing rather than to whichever file comes first.
  ASSERT_TRUE(db->queue(c, ""));
  // The same pair as the first entry, queued again as an entry of its own. With good entries on
  // both sides of the two bad ones, two calls prove that the walk went past them.
  ASSERT_TRUE(db->queue(c, o));
  // The names are taken before the walk empties the queue; in sorted order, indexes 1 and 2 are
  // the two entries that cannot be resolved.
  std::vector<std::string> queued = files("queue");
  int calls = 0;
  testing::LogCapture log;
  Status st = db->popAll([&](List, List) -> Status {
    ++calls;
    return {};
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_THAT(log.lines(), Contains(HasSubstr(fmt::format(
                               "2 queued change(s) could not be read and were moved to {}: {}, {}",
                               uriOf("damaged"), queued[1], queued[2]))));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(files("queue").empty());
  EXPECT_THAT(files("damaged"), ElementsAre(queued[1], queued[2]));
  // The entry as it was, and a copy of the one list it names.
  EXPECT_EQ(content(home() / "damaged" / queued[2] / "entry"),
            R"({"cache":")" + c + R"(","original":""})");
  EXPECT_EQ(content(home() / "damaged" / queued[2] / "cache"), toJson(named("A")));
  // The empty key named no list, so there is no copy to keep for that side.
  EXPECT_FALSE(fs::exists(home() / "damaged" / queued[2] / "original"));
  // Reported once: the next walk finds nothing to complain about.
  EXPECT_TRUE(drain(*db).empty());
}

TEST_F(AppStorageDbTest, PopAllCallbackMayStoreAndQueueWithoutDeadlock) {
  auto db = open();
  std::string c = db->store(Collection::kCache, named("A", {"1"})).value();
  std::string o = db->store(Collection::kOriginal, named("A")).value();
  ASSERT_TRUE(db->queue(c, o));
  // The callback calls into the database that is running it, so popAll must not hold a lock that
  // store or queue needs while the callback runs.
  Status st = db->popAll([&](List cache, List) -> Status {
    CARTLY_RETURN_IF_ERROR(db->store(Collection::kOriginal, cache));
    CARTLY_RETURN_IF_ERROR(db->store(Collection::kCache, named("A", {"2"})));
    return db->queue(c, o);
  });
  ASSERT_TRUE(st) << st.error().message();
  // The entry queued while popAll ran waits for the next call, and sees the
  // lists as they are now.
  EXPECT_EQ(files("queue").size(), 1u);
  // An entry holds keys, not contents. The first callback stored the old cache list "1" as the
  // original and then "2" in the cache, and this is what the same two keys now give.
  Status next = db->popAll([](List cache, List original) -> Status {
    EXPECT_EQ(cache.items[0].text, "2");
    EXPECT_EQ(original.items[0].text, "1");
    return {};
  });
  EXPECT_TRUE(next);
  EXPECT_TRUE(files("queue").empty());
}

TEST_F(AppStorageDbTest, ReplaceKeepsIdentifiersAndDroppedNamesFailOnRead) {
  auto db = open();
  std::string a = db->store(Collection::kCache, named("A")).value();
  std::string b = db->store(Collection::kCache, named("B")).value();
  ASSERT_TRUE(
      db->replace(Collection::kCache, {named("B", {"new"}), named("C"), named("C", {"last"})}));

  EXPECT_EQ(db->get(Collection::kCache, "B")->items[0].text, "new");
  // Of two lists with the same name in one replace, the later one wins.
  EXPECT_EQ(db->get(Collection::kCache, "C")->items[0].text, "last");
  // The replace did not hand back a key for C, so storing the same list again is how the test
  // learns it.
  std::string c = db->store(Collection::kCache, named("C", {"last"})).value();
  EXPECT_THAT(files("cache"), ElementsAre(b + ".B", c + ".C"));

  // A keeps its place in the index although its file is gone, so the error comes from opening the
  // file and differs from that of a name never stored.
  Result<List> dropped = db->get(Collection::kCache, "A");
  ASSERT_FALSE(dropped);
  EXPECT_THAT(dropped.error().message(),
              StartsWith("error accessing URI " + uriOf("cache/" + a + ".A") + ": open "));
  EXPECT_THAT(dropped.error().message(), HasSubstr("No such file or directory"));
  EXPECT_EQ(db->store(Collection::kCache, named("A")).value(), a);
  EXPECT_TRUE(db->get(Collection::kCache, "A"));
}

TEST_F(AppStorageDbTest, ListsReadsEveryFileInIdentifierOrder) {
  auto db = open();
  for (const char* name : {"zeta", "alpha", "mid"})
    ASSERT_TRUE(db->store(Collection::kOriginal, named(name)));
  std::vector<std::string> names;
  ASSERT_TRUE(db->lists(Collection::kOriginal, [&](List l) {
    names.push_back(l.name);
    // The callback owns the list it receives; changing it must not show in a later get.
    l.items.push_back(Item{"", "changed", 1, false});
  }));
  EXPECT_THAT(names, ElementsAre("zeta", "alpha", "mid"));
  EXPECT_TRUE(db->get(Collection::kOriginal, "zeta")->items.empty());

  // A stray file without "." is not indexed, but Lists reads it.
  write(home() / "original" / "README", "hello");
  // Opened after the stray file was written, so the failed get is not just a matter of when the
  // file appeared.
  auto reopened = open();
  EXPECT_FALSE(reopened->get(Collection::kOriginal, "README"));
  names.clear();
  // ULIDs begin with a digit, which sorts before the "R" of README, so the three good lists are
  // delivered before the error. A caller may thus have received part of a collection when lists
  // fails.
  Status st = reopened->lists(Collection::kOriginal, [&](List l) { names.push_back(l.name); });
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(),
              StartsWith("error unmarshalling " + uriOf("original/README") + ": "));
  EXPECT_EQ(names.size(), 3u);  // the files before it in byte order went through

  write(home() / "original" / "README", toJson(named("stray")));
  names.clear();
  ASSERT_TRUE(reopened->lists(Collection::kOriginal, [&](List l) { names.push_back(l.name); }));
  EXPECT_EQ(names.size(), 4u);
}

TEST_F(AppStorageDbTest, DropCollectionEmptiesOneCollectionAndKeepsItsKeys) {
  auto db = open();
  std::string c = db->store(Collection::kCache, named("A")).value();
  std::string o = db->store(Collection::kOriginal, named("A")).value();
  ASSERT_TRUE(db->queue(c, o));
  // The queued entry now names a cache list without a file. The list has to be stored again before
  // the queue is walked, or popAll could not resolve the entry.
  ASSERT_TRUE(db->dropCollection(Collection::kCache));
  EXPECT_TRUE(files("cache").empty());
  EXPECT_EQ(files("original").size(), 1u);
  EXPECT_EQ(files("queue").size(), 1u);
  // The name keeps its key, so the queued entry resolves again once stored.
  EXPECT_EQ(db->store(Collection::kCache, named("A", {"back"})).value(), c);
  EXPECT_THAT(drain(*db), ElementsAre("A"));
}

}  // namespace
}  // namespace cartly::testing_app_storage
