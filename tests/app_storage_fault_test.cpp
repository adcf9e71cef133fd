// The app-storage database over a file system that fails, or stops for good
// as a crash would, at the Nth call that changes the disk. For every N, the
// database is reopened on the real file system and must hold no less than it
// acknowledged: each collection one whole version, no queued change lost.
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_storage_db_fixture.h"
#include "testing/fault_fs.h"

namespace cartly::testing_app_storage {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The file system for one run: it fails at its Nth counted call (creating or
// truncating a file, write, fsync, rename, link, remove, mkdir); with kStop so
// does every later one, and files written but not flushed lose their content,
// as a power loss would take them. With n = 0 it only counts.
std::shared_ptr<FaultFS> faultAt(long n, FaultFS::Mode mode = FaultFS::Mode::kFail, int err = EIO) {
  auto fs = std::make_shared<FaultFS>();
  fs->arm(n, mode, err);
  return fs;
}

// Whether a call that gives a value succeeded, and its error if not.
template <class T>
Status outcome(const Result<T>& result) {
  if (!result) return fail(result.error());
  return {};
}

// A list's items, as a short text for comparing versions.
std::string itemsOf(const List& l) {
  std::string out;
  for (const Item& i : l.items) out += i.text + ";";
  return out;
}

class AppStorageFaultTest : public AppStorageDbTest {
 public:
  using AppStorageDbTest::home;
  using AppStorageDbTest::rootUri;

  // Every list of the collection by name, read back on the real file system.
  std::map<std::string, std::string> collection(Db& db, Collection c) {
    std::map<std::string, std::string> out;
    Status st = db.lists(c, [&](List l) { out[l.name] = itemsOf(l); });
    EXPECT_TRUE(st) << st.error().message();
    return out;
  }
  std::shared_ptr<AppStorageDb> openWith(std::shared_ptr<FileSystem> fs) {
    auto db = newAppStorageDb(rootUri(), "cartly-db", std::move(fs));
    return db ? *db : nullptr;
  }
  // A fresh database holding A, B and C in both collections, with A and B queued.
  void seed() {
    TearDown();
    SetUp();
    auto db = open();
    for (const char* name : {"A", "B", "C"}) {
      std::string c = db->store(Collection::kCache, named(name, {"old"})).value();
      std::string o = db->store(Collection::kOriginal, named(name, {"old"})).value();
      if (std::string(name) != "C") {
        ASSERT_TRUE(db->queue(c, o));
      }
    }
  }
  // Nothing but the three folders (and that of the changes set aside) is
  // left in the home after a reopen.
  void expectTidyHome() {
    for (auto& e : fs::directory_iterator(home())) {
      std::string name = e.path().filename();
      EXPECT_TRUE(name == "cache" || name == "original" || name == "queue" || name == "damaged")
          << name;
    }
  }
};

struct Scenario {
  const char* name;
  // Runs the operation on `db`; gives whether the database acknowledged it.
  std::function<bool(AppStorageDb& db, std::vector<std::string>& delivered)> run;
  // Checks the reopened database; `acked` is what `run` gave.
  std::function<void(AppStorageFaultTest& t, AppStorageDb& db, bool acked,
                     const std::vector<std::string>& delivered)>
      check;
};

TEST_F(AppStorageFaultTest, EveryFailingOrStoppingCallLeavesWholeVersions) {
  const std::map<std::string, std::string> oldSet = {{"A", "old;"}, {"B", "old;"}, {"C", "old;"}};
  const std::map<std::string, std::string> newSet = {{"A", "new;"}, {"B", "old;"}, {"D", "new;"}};
  Scenario scenarios[] = {
      {"Store",
       [](AppStorageDb& db, std::vector<std::string>&) {
         return db.store(Collection::kCache, named("A", {"new"})).has_value() &&
                db.store(Collection::kCache, named("E", {"new"})).has_value();
       },
       [&](AppStorageFaultTest& t, AppStorageDb& db, bool acked, const std::vector<std::string>&) {
         auto cache = t.collection(db, Collection::kCache);
         EXPECT_TRUE(cache["A"] == "old;" || cache["A"] == "new;") << cache["A"];
         if (acked) {
           EXPECT_EQ(cache["A"], "new;");
           EXPECT_EQ(cache["E"], "new;");
         }
         EXPECT_EQ(t.collection(db, Collection::kOriginal), oldSet);
       }},
      {"Queue",
       [](AppStorageDb& db, std::vector<std::string>&) {
         std::string c = db.store(Collection::kCache, named("C", {"new"})).value_or("");
         std::string o = db.store(Collection::kOriginal, named("C", {"old"})).value_or("");
         return !c.empty() && !o.empty() && db.queue(c, o).has_value();
       },
       [](AppStorageFaultTest&, AppStorageDb& db, bool acked, const std::vector<std::string>&) {
         std::vector<std::string> seen = AppStorageDbTest::drain(db);
         ASSERT_GE(seen.size(), 2u);
         EXPECT_EQ(seen[0], "A");
         EXPECT_EQ(seen[1], "B");
         if (acked) {
           EXPECT_EQ(seen.size(), 3u);
         }
       }},
      {"popAll",
       [](AppStorageDb& db, std::vector<std::string>& delivered) {
         return db
             .popAll([&](List c, List) -> Status {
               delivered.push_back(c.name);
               return {};
             })
             .has_value();
       },
       [](AppStorageFaultTest& t, AppStorageDb& db, bool acked,
          const std::vector<std::string>& delivered) {
         // A change may come again after a failure, but one not yet handed
         // out is still queued.
         std::vector<std::string> left = AppStorageDbTest::drain(db);
         std::set<std::string> all(left.begin(), left.end());
         all.insert(delivered.begin(), delivered.end());
         EXPECT_EQ(all, (std::set<std::string>{"A", "B"}));
         if (acked) {
           EXPECT_TRUE(left.empty());
         }
         EXPECT_FALSE(fs::exists(t.home() / "damaged"));
       }},
      {"popAll setting one aside",
       [](AppStorageDb& db, std::vector<std::string>& delivered) {
         return db
             .popAll([&](List c, List) -> Status {
               if (c.name == "A") return fail(setAsideError("held back"));
               delivered.push_back(c.name);
               return {};
             })
             .has_value();
       },
       [](AppStorageFaultTest&, AppStorageDb& db, bool acked,
          const std::vector<std::string>& delivered) {
         // The change set aside is still queued, or kept whole with its
         // lists (or, cut between the two, both); never neither.
         auto changes = db.setAsideChanges();
         ASSERT_TRUE(changes) << changes.error().message();
         bool kept = false;
         for (const SetAsideChange& change : *changes) {
           EXPECT_EQ(change.why, "held back");
           ASSERT_TRUE(change.cache && change.original);
           EXPECT_EQ(itemsOf(*change.cache), "old;");
           kept = kept || change.listName == "A";
         }
         std::vector<std::string> left = AppStorageDbTest::drain(db);
         std::set<std::string> queued(left.begin(), left.end());
         EXPECT_TRUE(kept || queued.contains("A"));
         queued.insert(delivered.begin(), delivered.end());
         EXPECT_TRUE(queued.contains("B"));
         if (acked) {
           EXPECT_TRUE(kept);
           EXPECT_TRUE(left.empty());
         }
       }},
      {"Replace",
       [](AppStorageDb& db, std::vector<std::string>&) {
         return db
             .replace(Collection::kCache,
                      {named("A", {"new"}), named("B", {"old"}), named("D", {"new"})})
             .has_value();
       },
       [&](AppStorageFaultTest& t, AppStorageDb& db, bool acked, const std::vector<std::string>&) {
         auto cache = t.collection(db, Collection::kCache);
         EXPECT_TRUE(cache == oldSet || cache == newSet) << ::testing::PrintToString(cache);
         if (acked) {
           EXPECT_EQ(cache, newSet);
         }
         // The queued keys still resolve, whichever version is in force.
         EXPECT_EQ(AppStorageDbTest::drain(db).size(), 2u);
       }},
  };

  for (const Scenario& s : scenarios) {
    seed();
    auto counting = faultAt(0);
    std::vector<std::string> delivered;
    ASSERT_TRUE(s.run(*openWith(counting), delivered)) << s.name;
    const long total = counting->count();
    ASSERT_GT(total, 0) << s.name;

    for (long n = 1; n <= total; ++n) {
      for (bool stop : {false, true}) {
        SCOPED_TRACE(fmt::format("{}: call {} of {} {}", s.name, n, total,
                                 stop ? "stops everything" : "fails"));
        seed();
        bool acked;
        delivered.clear();
        {
          auto db = openWith(faultAt(n, stop ? FaultFS::Mode::kStop : FaultFS::Mode::kFail));
          ASSERT_TRUE(db);
          acked = s.run(*db, delivered);
        }
        auto reopened = open();
        ASSERT_TRUE(reopened);
        expectTidyHome();
        s.check(*this, *reopened, acked, delivered);
      }
    }
  }
}

TEST_F(AppStorageFaultTest, ReplaceWritesOnlyWhatChanged) {
  std::vector<List> lists;
  for (int i = 0; i < 20; ++i) lists.push_back(named("L" + std::to_string(i), {"x"}));
  ASSERT_TRUE(open()->replace(Collection::kOriginal, lists));
  auto counting = faultAt(0);
  auto db = openWith(counting);
  ASSERT_TRUE(db->replace(Collection::kOriginal, lists));
  EXPECT_EQ(counting->count(), 0) << "the same lists again change nothing on disk";

  // One list changed: one file written and flushed, the other 19 linked,
  // not written again.
  lists[7].items[0].checked = true;
  ASSERT_TRUE(db->replace(Collection::kOriginal, lists));
  EXPECT_EQ(counting->count("write"), 1);
  EXPECT_EQ(counting->count("link"), 19);
  EXPECT_EQ(counting->count("fsync"), 3) << "the file, the stage and the home";
  EXPECT_TRUE(db->get(Collection::kOriginal, "L7")->items[0].checked);
  EXPECT_EQ(collection(*db, Collection::kOriginal).size(), 20u);
}

TEST_F(AppStorageFaultTest, AFullDiskFailsTheStoreAndKeepsTheOldList) {
  {
    auto db = open();
    ASSERT_TRUE(db->store(Collection::kCache, named("A", {"kept"})));
  }
  // The first write of the new content runs out of space.
  auto db = openWith(faultAt(2, FaultFS::Mode::kFail, ENOSPC));
  Result<std::string> stored = db->store(Collection::kCache, named("A", {"lost"}));
  ASSERT_FALSE(stored);
  EXPECT_THAT(stored.error().message(), HasSubstr("No space left on device"));
  EXPECT_EQ(itemsOf(db->get(Collection::kCache, "A").value()), "kept;");
  Result<std::string> again = db->store(Collection::kCache, named("A", {"second"}));
  ASSERT_TRUE(again) << again.error().message();
  expectTidyHome();
}

// A read that fails below the database is the database's error: never a
// crash, never a list or a queue silently empty. Nothing is lost by it: once
// the disk reads again, every queued change is there.
TEST_F(AppStorageFaultTest, AFailingReadIsTheDatabasesError) {
  struct {
    const char* what;
    std::set<std::string, std::less<>> kinds;
    const char* where;  // a part of the paths whose reads fail
    std::function<Status(AppStorageFaultTest& t, AppStorageDb& db)> run;
  } cases[] = {
      {"listing a collection",
       {"list"},
       "/cache",
       [](AppStorageFaultTest&, AppStorageDb& db) {
         return db.lists(Collection::kCache, [](List) { ADD_FAILURE() << "a list was given"; });
       }},
      {"reading its lists",
       {"read"},
       "/cache/",
       [](AppStorageFaultTest&, AppStorageDb& db) {
         return db.lists(Collection::kCache, [](List) { ADD_FAILURE() << "a list was given"; });
       }},
      {"getting a list",
       {"read"},
       "/original/",
       [](AppStorageFaultTest&, AppStorageDb& db) {
         return outcome(db.get(Collection::kOriginal, "A"));
       }},
      {"listing the queue",
       {"list"},
       "/queue",
       [](AppStorageFaultTest&, AppStorageDb& db) { return outcome(db.queueLength()); }},
      {"reading a queue entry",
       {"read"},
       "/queue/",
       [](AppStorageFaultTest&, AppStorageDb& db) {
         return db.popAll([](List, List) -> Status { return fail(Error("handed out")); });
       }},
      {"reading the lists an entry names",
       {"read"},
       "/cache/",
       [](AppStorageFaultTest&, AppStorageDb& db) {
         return db.popAll([](List, List) -> Status { return fail(Error("handed out")); });
       }},
      {"listing the changes set aside",
       {"list"},
       "/damaged",
       [](AppStorageFaultTest& t, AppStorageDb& db) {
         fs::create_directory(t.home() / "damaged");
         return outcome(db.setAsideChanges());
       }},
      {"opening over a swap cut short",
       {"stat"},
       "/.stage-",
       [](AppStorageFaultTest& t, AppStorageDb&) {
         auto faults = std::make_shared<FaultFS>();
         faults->failReads({"stat"}, "/.stage-", EIO);
         return outcome(newAppStorageDb(t.rootUri(), "cartly-db", faults));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seed();
    auto faults = faultAt(0);
    auto db = openWith(faults);
    ASSERT_TRUE(db);
    faults->failReads(c.kinds, c.where, EIO);
    Status st = c.run(*this, *db);
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().message(), HasSubstr("Input/output error"));
    EXPECT_THAT(st.error().message(), Not(HasSubstr("handed out")));
    faults->arm(0, FaultFS::Mode::kFail);
    EXPECT_EQ(AppStorageDbTest::drain(*db), (std::vector<std::string>{"A", "B"}));
  }
}

}  // namespace
}  // namespace cartly::testing_app_storage
