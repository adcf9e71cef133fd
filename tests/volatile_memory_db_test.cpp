/*
 * Checks the in-memory database that holds lists in two collections, cache and original, and a
 * queue of key pairs waiting to be sent. A pair names a list in each collection; popAll looks both
 * up, hands them to a callback and drops the pair once the callback succeeds. The tests pin down
 * that lists are copied in and out, that a failure keeps the rest of the queue in order, and that
 * the callback and other threads may use the database during a walk.
 */
#include "sync/volatile_memory_db.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cartly {
namespace {

using ::testing::ElementsAre;

// Each text becomes an unchecked item of quantity 1. The fixed default id makes two lists built
// from the same arguments compare equal.
List named(std::string name, std::vector<std::string> texts = {}, int64_t id = 1) {
  List l{std::move(name), "", {}, id};
  for (auto& t : texts) l.items.push_back(Item{"", t, 1, false});
  return l;
}

// Sorted here, so the tests do not depend on the order in which lists() visits a collection.
std::vector<std::string> namesIn(Db& db, Collection collection) {
  std::vector<std::string> names;
  EXPECT_TRUE(db.lists(collection, [&](List l) { names.push_back(l.name); }));
  std::sort(names.begin(), names.end());
  return names;
}

// Pops everything, recording the names the callback saw.
std::vector<std::string> drain(Db& db) {
  // The callback accepts every pair, so a full walk leaves the queue empty. Tests call drain twice
  // to show that nothing came back.
  std::vector<std::string> seen;
  EXPECT_TRUE(db.popAll([&](List c, List) -> Status {
    seen.push_back(c.name);
    return {};
  }));
  return seen;
}

TEST(VolatileMemoryDb, GetStoreReplaceAndDrop) {
  VolatileMemoryDb db("cartly-db");
  EXPECT_EQ(db.name(), "cartly-db");
  // Closing does not end the use of this database: everything below runs after it.
  EXPECT_TRUE(db.close());

  auto missing = db.get(Collection::kOriginal, "Groceries");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "list Groceries not found in original");
  const NotFound* nf = detailOf<NotFound>(missing.error());
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->cacheName, "original");
  EXPECT_EQ(nf->listName, "Groceries");

  EXPECT_EQ(db.store(Collection::kCache, named("A", {"one"})).value(), "A");
  // Storing under a name already present replaces the whole list, id included, and does not merge
  // items.
  EXPECT_EQ(db.store(Collection::kCache, named("A", {"two"}, 9)).value(), "A");
  EXPECT_EQ(db.get(Collection::kCache, "A").value(), named("A", {"two"}, 9));

  // "A" is given twice; the later one wins, so its item reads "2".
  ASSERT_TRUE(db.replace(Collection::kCache, {named("A", {"1"}), named("B"), named("A", {"2"})}));
  EXPECT_THAT(namesIn(db, Collection::kCache), ElementsAre("A", "B"));
  EXPECT_EQ(db.get(Collection::kCache, "A")->items[0].text, "2");

  ASSERT_TRUE(db.store(Collection::kOriginal, named("X")));
  ASSERT_TRUE(db.dropCollection(Collection::kCache));
  EXPECT_TRUE(namesIn(db, Collection::kCache).empty());
  EXPECT_FALSE(db.get(Collection::kCache, "B"));
  EXPECT_THAT(namesIn(db, Collection::kOriginal), ElementsAre("X"));  // the other one stays
}

TEST(VolatileMemoryDb, ListsGoInAndComeOutAsCopies) {
  VolatileMemoryDb db("t");
  List l = named("A", {"Eggs", "Flour"});
  ASSERT_TRUE(db.store(Collection::kCache, l));
  // Changes only the caller's list; the stored one must not follow.
  l.items[0].checked = true;  // after storing
  EXPECT_FALSE(db.get(Collection::kCache, "A")->items[0].checked);

  ASSERT_TRUE(db.lists(Collection::kCache, [](List got) { got.items.clear(); }));
  EXPECT_EQ(db.get(Collection::kCache, "A")->items.size(), 2u);

  // Both collections filled from one sequence share nothing.
  std::vector<List> server = {named("A", {"Eggs"})};
  // Filling both collections from the same vector would show any sharing: a tick in the cache copy
  // would then appear in the original too.
  ASSERT_TRUE(db.replace(Collection::kCache, server));
  ASSERT_TRUE(db.replace(Collection::kOriginal, server));
  List edited = db.get(Collection::kCache, "A").value();
  edited.items[0].checked = true;
  ASSERT_TRUE(db.store(Collection::kCache, edited));
  EXPECT_FALSE(db.get(Collection::kOriginal, "A")->items[0].checked);
  EXPECT_TRUE(db.get(Collection::kCache, "A")->items[0].checked);

  // The first key is looked up in the cache, the second in the original collection.
  ASSERT_TRUE(db.queue("A", "A"));
  ASSERT_TRUE(db.popAll([](List c, List o) -> Status {
    c.items.clear();
    o.items.clear();
    return {};
  }));
  EXPECT_EQ(db.get(Collection::kCache, "A")->items.size(), 1u);
}

TEST(VolatileMemoryDb, PopAllWalksInOrderAndStopsAtTheFirstFailure) {
  VolatileMemoryDb db("t");
  EXPECT_TRUE(drain(db).empty());  // empty queue: no call, no error

  for (std::string n : {"A", "B", "C"}) {
    ASSERT_TRUE(db.store(Collection::kCache, named(n)));
    ASSERT_TRUE(db.store(Collection::kOriginal, named(n)));
    ASSERT_TRUE(db.queue(n, n));
  }
  Error boom("boom");
  std::vector<std::string> seen;
  Status st = db.popAll([&](List c, List) -> Status {
    seen.push_back(c.name);
    // "A" has succeeded by now and is gone. "B" fails and stays at the head, and "C" is never
    // offered, so the next walk sees B, C.
    if (c.name == "B") return fail(boom);
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().sameAs(boom));  // given back unchanged
  EXPECT_THAT(seen, ElementsAre("A", "B"));
  EXPECT_THAT(drain(db), ElementsAre("B", "C"));
  EXPECT_TRUE(drain(db).empty());
}

TEST(VolatileMemoryDb, UnresolvableKeyStopsTheWalkThere) {
  // In each case "B" is queued but stored in only one collection. The walk sends "A", then stops
  // at "B" without calling the callback for it.
  struct Case {
    Collection missingIn;
    const char* want;
  } cases[] = {{Collection::kCache, "unable to find B in cache"},
               {Collection::kOriginal, "unable to find B in original"}};
  for (const auto& c : cases) {
    VolatileMemoryDb db("t");
    for (std::string n : {"A", "B"}) {
      if (n != "B" || c.missingIn != Collection::kCache) {
        ASSERT_TRUE(db.store(Collection::kCache, named(n)));
      }
      if (n != "B" || c.missingIn != Collection::kOriginal) {
        ASSERT_TRUE(db.store(Collection::kOriginal, named(n)));
      }
      ASSERT_TRUE(db.queue(n, n));
    }
    int calls = 0;
    Status st = db.popAll([&](List, List) -> Status {
      ++calls;
      return {};
    });
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_EQ(calls, 1) << c.want;
    // Storing the list that was missing is enough to make the queued pair work again; it need not
    // be queued anew.
    ASSERT_TRUE(db.store(c.missingIn, named("B")));
    EXPECT_THAT(drain(db), ElementsAre("B")) << "A, sent, left the queue; B stays queued";
  }
}

TEST(VolatileMemoryDb, CallbackMayUseTheDatabaseAndPairsQueuedMeanwhileSurvive) {
  VolatileMemoryDb db("t");
  ASSERT_TRUE(db.store(Collection::kCache, named("A")));
  ASSERT_TRUE(db.store(Collection::kOriginal, named("A")));
  ASSERT_TRUE(db.queue("A", "A"));
  // The callback re-queues from inside the walk (as a save on another thread
  // would): the database must not be locked, and the new pair must stay.
  ASSERT_TRUE(db.popAll([&](List c, List) -> Status {
    // c is the callback's own copy, so the new item reaches the database only through store().
    c.items.push_back(Item{"", "new", 1, false});
    if (!db.store(Collection::kCache, c)) return fail(Error("store"));
    return db.queue("A", "A");
  }));
  EXPECT_THAT(drain(db), ElementsAre("A"));
  EXPECT_TRUE(drain(db).empty());

  // Same, with the failure path: the pairs from the failed one on, then the new one.
  for (std::string n : {"B", "C"}) {
    ASSERT_TRUE(db.store(Collection::kCache, named(n)));
    ASSERT_TRUE(db.store(Collection::kOriginal, named(n)));
    ASSERT_TRUE(db.queue(n, n));
  }
  Status st = db.popAll([&](List c, List) -> Status {
    if (c.name == "B") return db.queue("A", "A");
    return fail(Error("down"));
  });
  ASSERT_FALSE(st);
  EXPECT_THAT(drain(db), ElementsAre("C", "A"));
}

// Four threads store and queue 500 lists each while another keeps popping. Each list must reach
// the callback exactly once.
TEST(VolatileMemoryDb, ConcurrentQueueingDuringPopAllLosesNothing) {
  auto db = newVolatileMemoryDb("t");
  constexpr int kWriters = 4, kPerWriter = 500;
  std::vector<List> originals;
  for (int w = 0; w < kWriters; ++w) originals.push_back(named("w" + std::to_string(w)));
  ASSERT_TRUE(db->replace(Collection::kOriginal, originals));
  std::atomic<bool> done{false};
  std::vector<std::string> popped;
  std::thread popper([&] {
    auto once = [&] {
      EXPECT_TRUE(db->popAll([&](List c, List o) -> Status {
        // Each list's only item carries the list's own unique name, so this text identifies the
        // pair.
        popped.push_back(c.items.empty() ? std::string() : c.items.back().text);
        EXPECT_TRUE(c.name.starts_with(o.name + "-")) << c.name;
        return {};
      }));
    };
    while (!done.load()) once();
    // One more walk after done is seen, for pairs queued after the last walk in the loop had
    // finished.
    once();
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::string name = "w" + std::to_string(w);
      for (int i = 0; i < kPerWriter; ++i) {
        std::string n = name + "-" + std::to_string(i);
        List l = named(n, {n});
        auto key = db->store(Collection::kCache, l);
        ASSERT_TRUE(key);
        ASSERT_TRUE(db->queue(*key, name));
        // Ten times per writer, so that replacing a collection also overlaps with the walks.
        if (i % 50 == 0) {
          // Replaces "original" with what it holds: every queued key stays valid.
          ASSERT_TRUE(db->replace(Collection::kOriginal, originals));
        }
        std::vector<std::string> seen;
        ASSERT_TRUE(db->lists(Collection::kCache, [&](List got) { seen.push_back(got.name); }));
      }
    });
  }
  // The writers must have ended before done is set; otherwise the popper's last walk could miss
  // pairs.
  for (auto& t : writers) t.join();
  done = true;
  popper.join();
  ASSERT_EQ(popped.size(), size_t{kWriters * kPerWriter});
  std::sort(popped.begin(), popped.end());
  // With the count of 2000 above, no duplicates means that none was lost either.
  EXPECT_EQ(std::unique(popped.begin(), popped.end()), popped.end());
  EXPECT_TRUE(drain(*db).empty());
  EXPECT_THAT(namesIn(*db, Collection::kOriginal), testing::SizeIs(kWriters));
}

}  // namespace
}  // namespace cartly
