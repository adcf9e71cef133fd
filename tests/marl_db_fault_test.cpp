// MarlDb on a file system that fails at the Nth write, fsync, rename or unlink
// (once, or for good as a crash would), for every N that one synchronisation's
// worth of Store, Queue, popAll and Replace reaches. After each run the
// directory is opened again on the real file system, where nothing
// acknowledged may be missing, each collection is one whole version, and no
// queued change is lost.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "marl_db_fixture.h"
#include "testing/fault_fs.h"

namespace cartly::testing_marl_db {
namespace {

using Versions = std::vector<std::vector<std::string>>;

List one(const std::string& name, const std::string& item) {
  return list(name, "", name == "A" ? 1 : 2, {{"", item, 1, false}});
}

// The collection's lists, as formatList gives them, in stored order.
std::vector<std::string> contents(Db& db, Collection collection) {
  std::vector<std::string> out;
  Status listed = db.lists(collection, [&](List l) { out.push_back(formatList(l)); });
  EXPECT_TRUE(listed) << listed.error().message();
  return out;
}

std::vector<std::string> formatted(const std::vector<List>& lists) {
  std::vector<std::string> out;
  for (const List& l : lists) out.push_back(formatList(l));
  return out;
}

// What a run acknowledged.
struct Acked {
  int cache = 0;     // the newest version of "cache" acknowledged
  int original = 0;  // the same for "original"
  bool queued = false;
  std::vector<std::string> sent;  // the cache lists the popAll callback saw
};

class MarlDbFaultTest : public MarlDbTest {
 protected:
  // The versions each collection goes through.
  const Versions cacheVersions{formatted({one("A", "a1"), one("B", "b1")}),
                               formatted({one("A", "a2"), one("B", "b1")}),
                               formatted({one("A", "a3"), one("C", "c1")})};
  const Versions originalVersions{formatted({one("A", "a0"), one("B", "b0")}),
                                  formatted({one("A", "a2"), one("B", "b0")}),
                                  formatted({one("A", "a3"), one("C", "c1")})};

  // The database before the run: two lists in each collection, and a queued
  // change whose lists are long gone.
  void baseline() {
    fs::remove_all(dir_);
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->replace(Collection::kCache, {one("A", "a1"), one("B", "b1")}));
    ASSERT_TRUE(db->replace(Collection::kOriginal, {one("A", "a0"), one("B", "b0")}));
    ASSERT_TRUE(db->queue("gone-cache", "gone-original"));
    ASSERT_TRUE(db->close());
  }

  // One synchronisation as the list store makes it, on `fs`: an edit saved
  // (Store, Store, Queue), the queue sent, both collections replaced. With
  // `stopAtFailure`, the first failure ends the run and the database is
  // dropped without Close, as a crash would leave it.
  Acked runOn(FaultFS& fs, bool stopAtFailure) {
    Acked acked;
    auto opened = newMarlDb(dir_, fs);
    if (!opened) return acked;
    std::shared_ptr<MarlDb> db = *opened;
    auto failed = [&](bool ok) { return !ok && stopAtFailure; };

    auto cacheKey = db->store(Collection::kCache, one("A", "a2"));
    if (cacheKey) acked.cache = 1;
    if (failed(cacheKey.has_value())) return acked;
    auto originalKey = db->store(Collection::kOriginal, one("A", "a0"));
    if (failed(originalKey.has_value())) return acked;
    if (cacheKey && originalKey) {
      bool queued = db->queue(*cacheKey, *originalKey).has_value();
      acked.queued = queued;
      if (failed(queued)) return acked;
    }
    Status popped = db->popAll([&](List cache, List) -> Status {
      acked.sent.push_back(formatList(cache));
      // As the store does once the server took the change.
      auto stored = db->store(Collection::kOriginal, cache);
      if (!stored) return fail(stored.error());
      acked.original = 1;
      return {};
    });
    // The store replaces the collections only after the queue went through.
    if (!popped) {
      if (!stopAtFailure) (void)db->close();
      return acked;
    }
    const std::vector<List> server{one("A", "a3"), one("C", "c1")};
    if (db->replace(Collection::kCache, server)) {
      acked.cache = 2;
    } else if (stopAtFailure) {
      return acked;
    }
    if (db->replace(Collection::kOriginal, server)) {
      acked.original = 2;
    } else if (stopAtFailure) {
      return acked;
    }
    if (!stopAtFailure) (void)db->close();
    return acked;
  }

  // Opens the directory on the real file system and checks what `acked` says.
  void expectIntact(const Acked& acked) {
    auto db = open();
    ASSERT_TRUE(db) << "the database no longer opens";
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().extension(), ".coll") << "left behind: " << entry.path();
    }
    auto whole = [](const Versions& versions, int from, const std::vector<std::string>& got) {
      return std::find(versions.begin() + from, versions.end(), got) != versions.end();
    };
    auto cache = contents(*db, Collection::kCache);
    EXPECT_TRUE(whole(cacheVersions, acked.cache, cache))
        << "cache: " << ::testing::PrintToString(cache);
    auto original = contents(*db, Collection::kOriginal);
    EXPECT_TRUE(whole(originalVersions, acked.original, original))
        << "original: " << ::testing::PrintToString(original);

    // Whatever is still queued goes out now; the acknowledged change has then
    // been sent at least once, and the dangling one is kept aside.
    std::vector<std::string> sent = acked.sent;
    ASSERT_TRUE(db->popAll([&](List cache, List) -> Status {
      sent.push_back(formatList(cache));
      return {};
    }));
    if (acked.queued) {
      EXPECT_THAT(sent, ::testing::Contains(formatList(one("A", "a2"))));
    }
    EXPECT_EQ(queued(), 0u);
    auto aside = keptAside();
    EXPECT_TRUE(std::any_of(aside.begin(), aside.end(), [](const marl::Json& entry) {
      return entry["cache"] == "gone-cache";
    })) << "the dangling change was lost";
  }

  // Runs the synchronisation failing at every N in turn until a run no longer
  // reaches N; gives how many runs it took.
  long everyN(FaultFS::Mode mode) {
    FaultFS fs;
    long n = 1;
    for (;; ++n) {
      SCOPED_TRACE("fault at call " + std::to_string(n));
      baseline();
      if (::testing::Test::HasFatalFailure()) return n;
      fs.arm(n, mode);
      Acked acked = runOn(fs, mode == FaultFS::Mode::kStop);
      bool reached = fs.hit();
      fs.arm(0, mode);
      expectIntact(acked);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "calls: " << ::testing::PrintToString(fs.calls());
        return n;
      }
      if (!reached) return n;
    }
  }
};

TEST_F(MarlDbFaultTest, AFailedCallLosesNothingAcknowledged) {
  long runs = everyN(FaultFS::Mode::kFail);
  // Saving, sending and replacing make dozens of such calls.
  EXPECT_GT(runs, 20);
}

TEST_F(MarlDbFaultTest, ACrashAtAnyCallLosesNothingAcknowledged) {
  long runs = everyN(FaultFS::Mode::kStop);
  EXPECT_GT(runs, 20);
}

}  // namespace
}  // namespace cartly::testing_marl_db
