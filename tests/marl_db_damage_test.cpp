// MarlDb meeting what it can't store or read: lists marl can't hold exactly,
// queued changes that no longer resolve, damaged files in its folder (and the
// command line's strict open of them), and collections left alone when
// nothing changed.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "marl_db_fixture.h"
#include "test_process.h"
#include "testing/log_capture.h"

namespace cartly::testing_marl_db {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogCapture;
using ::testing::SizeIs;
using ::testing::StartsWith;

std::vector<std::string> names(Db& db, Collection collection) {
  std::vector<std::string> out;
  Status listed = db.lists(collection, [&](List l) { out.push_back(l.name); });
  EXPECT_TRUE(listed) << listed.error().message();
  return out;
}

// A list whose record passes marl's limit of 65,535 bytes.
List huge(const std::string& name) {
  std::vector<Item> items;
  for (int i = 0; i < 100; ++i) items.push_back({"", std::string(1000, 'x'), 1, false});
  return list(name, "", 7, items);
}

ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

constexpr int64_t kMaxInt64 = INT64_MAX;
constexpr int64_t k2to53 = int64_t{1} << 53;

TEST_F(MarlDbTest, ReplaceStoresEveryListButTheOnesMarlCantHoldWhichKeepTheirCopies) {
  LogCapture log;
  auto db = open();
  ASSERT_TRUE(db);
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    // The copies a refused list had before stay, in its place.
    ASSERT_TRUE(db->replace(
        collection, {list("Big", "", 7, {{"", "small", 1, false}}), list("Max", "", 2, {})}));
    ASSERT_TRUE(db->replace(
        collection,
        {list("A", "", 1, {{"", "x", 1, false}}), huge("Big"),
         list("Max", "", 2, {{"", "y", kMaxInt64, false}}), list("Id", "", kMaxInt64, {}),
         list("Edge", "", 3, {{"", "z", k2to53, false}}), list("D", "", 4, {})}));
    EXPECT_THAT(names(*db, collection), ElementsAre("A", "Big", "Max", "Edge", "D"));
    auto big = db->get(collection, "Big");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->items, (std::vector<Item>{{"", "small", 1, false}}));
  }
  auto lines = log.lines();
  EXPECT_THAT(lines, Contains(AllOf(HasSubstr("list Big is too large to store"),
                                    HasSubstr("over the limit of 65535"))));
  EXPECT_THAT(lines, Contains(HasSubstr("list Max can't be stored: the quantity "
                                        "9223372036854775807 of item 1 (y) can't be stored "
                                        "exactly: not stored in cache")));
  EXPECT_THAT(lines, Contains(HasSubstr("list Id can't be stored: its id")));

  // Nothing refused poisons the collection: it reads back whole after reopening.
  db.reset();
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_THAT(names(*again, Collection::kCache), ElementsAre("A", "Big", "Max", "Edge", "D"));
  auto edge = again->get(Collection::kCache, "Edge");
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->items.at(0).quantity, k2to53);
}

TEST_F(MarlDbTest, StoreRefusesAListMarlCantHoldAndKeepsTheStoredOne) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->store(Collection::kCache, list("Big", "", 7, {{"", "small", 1, false}})));
  const struct {
    List list;
    std::string message;
  } cases[] = {
      {huge("Big"), "list Big is too large to store: its record would be "},
      {list("Big", "", 7, {{"", "n", k2to53 + 1, false}}),
       "list Big can't be stored: the quantity 9007199254740993 of item 1 (n) can't be stored "
       "exactly"},
  };
  for (const auto& tc : cases) {
    auto stored = db->store(Collection::kCache, tc.list);
    ASSERT_FALSE(stored);
    EXPECT_THAT(stored.error().message(), StartsWith(tc.message));
  }
  auto got = db->get(Collection::kCache, "Big");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->items, (std::vector<Item>{{"", "small", 1, false}}));
}

TEST_F(MarlDbTest, UnchangedContentIsNotRewritten) {
  auto db = open();
  ASSERT_TRUE(db);
  const std::vector<List> lists{list("A", "G", 1, {{"", "x", 2, true}}), list("B", "", 2, {})};
  ASSERT_TRUE(db->replace(Collection::kCache, lists));
  auto key = db->store(Collection::kOriginal, lists[0]);
  ASSERT_TRUE(key);
  const fs::path cache = fs::path(dir_) / "cache.coll";
  const fs::path original = fs::path(dir_) / "original.coll";
  ino_t cacheInode = inodeOf(cache);
  ino_t originalInode = inodeOf(original);
  std::string bytes = readFile(cache);

  // Every change is a new file renamed into place, so the same inode means
  // nothing was written.
  ASSERT_TRUE(db->replace(Collection::kCache, lists));
  EXPECT_EQ(inodeOf(cache), cacheInode);
  EXPECT_EQ(readFile(cache), bytes);
  auto again = db->store(Collection::kOriginal, lists[0]);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *key);
  EXPECT_EQ(inodeOf(original), originalInode);

  // Any difference, the order included, is written.
  ASSERT_TRUE(db->replace(Collection::kCache, {lists[1], lists[0]}));
  EXPECT_NE(inodeOf(cache), cacheInode);
  EXPECT_THAT(names(*db, Collection::kCache), ElementsAre("B", "A"));
}

// A queue entry that can't be resolved is moved to "damaged", unchanged, with
// a log line naming it, and the entries around it are sent.
TEST_F(MarlDbTest, PopAllMovesAnEntryThatCantBeResolvedAsideAndGoesOn) {
  struct Case {
    const char* name;
    // The planted entry, given the ids of a good cache and original list and
    // of a cache document that isn't a list.
    std::function<marl::Json(const std::string& c, const std::string& o, const std::string& bad)>
        entry;
    std::string reason;  // in the log line; "%" stands for the entry's rendering
  };
  const Case cases[] = {
      {"cache is a number",
       [](auto&, auto& o, auto&) {
         return marl::Json{{"cache", 42}, {"original", o}};
       },
       "database corruption (" + dir_ + " | cache); expected a string id, got 42. doc = %"},
      {"cache is missing",
       [](auto&, auto& o, auto&) {
         return marl::Json{{"original", o}};
       },
       "database corruption (" + dir_ + " | cache); expected a string id, got null. doc = %"},
      {"original is an object",
       [](auto& c, auto&, auto&) {
         return marl::Json{{"cache", c}, {"original", {{"x", true}}}};
       },
       "database corruption (" + dir_ +
           " | original); expected a string id, got {x:true}. doc = %"},
      {"cache id of no list",
       [](auto&, auto& o, auto&) {
         return marl::Json{{"cache", "gone"}, {"original", o}};
       },
       "list gone not found in cache"},
      {"original id of no list",
       [](auto& c, auto&, auto&) {
         return marl::Json{{"cache", c}, {"original", "gone"}};
       },
       "list gone not found in original"},
      {"cache document is not a list",
       [](auto&, auto& o, auto& bad) {
         return marl::Json{{"cache", bad}, {"original", o}};
       },
       "error unmarshaling document: "},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    fs::remove_all(dir_);
    auto db = open();
    ASSERT_TRUE(db);
    std::map<std::string, marl::Json> entries;  // a good queue entry per list name
    for (const char* name : {"First", "Last"}) {
      auto c = db->store(Collection::kCache, list(name, "", 1, {}));
      auto o = db->store(Collection::kOriginal, list(name, "", 1, {}));
      ASSERT_TRUE(c && o);
      entries[name] = {{"cache", *c}, {"original", *o}};
    }
    marl::Document planted;
    ASSERT_NO_FATAL_FAILURE(plantRaw(db, [&](marl::Db& raw) {
      marl::Document notAList(marl::Json{{"name", "Bad"}, {"items", "none"}});
      auto bad = raw.insertOne("cache", notAList);
      ASSERT_TRUE(bad);
      planted = marl::Document(tc.entry(entries["First"]["cache"].get<std::string>(),
                                        entries["First"]["original"].get<std::string>(), *bad));
      marl::Document first(entries["First"]);
      marl::Document last(entries["Last"]);
      ASSERT_TRUE(raw.insertOne("queue", first));
      ASSERT_TRUE(raw.insertOne("queue", planted));
      ASSERT_TRUE(raw.insertOne("queue", last));
    }));

    LogCapture log;
    std::vector<std::string> sent;
    ASSERT_TRUE(db->popAll([&](List cache, List) -> Status {
      sent.push_back(cache.name);
      return {};
    }));
    EXPECT_THAT(sent, ElementsAre("First", "Last"));
    EXPECT_EQ(queued(), 0u);
    auto aside = keptAside();
    ASSERT_THAT(aside, SizeIs(1));
    // The entry as it was, beside why, when and the lists it resolved to.
    marl::Json entry = aside[0];
    for (const char* added : {"why", "setAsideAt", "cacheList", "originalList"}) {
      entry.erase(added);
    }
    EXPECT_TRUE(marl::deepEqual(entry, planted.fields()));
    EXPECT_TRUE(aside[0]["setAsideAt"].is_string());
    for (const char* kept : {"cacheList", "originalList"}) {
      const std::string collection = std::string(kept).substr(0, std::string(kept).size() - 4);
      // Whatever document the id names is kept as it is stored.
      const marl::Json id = planted.get(collection);
      EXPECT_EQ(aside[0].contains(kept), id.is_string() && id != "gone") << kept;
      if (id == entries["First"][collection]) {
        EXPECT_EQ(aside[0][kept]["name"], "First") << kept;
      }
    }

    std::string reason = tc.reason;
    if (auto at = reason.find('%'); at != std::string::npos) {
      reason.replace(at, 1, formatDocValue(planted.fields()));
    }
    auto lines = log.lines();
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_THAT(lines[0], HasSubstr("queued change " + planted.objectId() +
                                    " can't be sent and is kept, with its lists, in " + dir_ +
                                    "/damaged.coll: " + reason));
    EXPECT_THAT(aside[0]["why"].get<std::string>(), StartsWith(reason));

    // The database opens with the kept entry, and the next walk has nothing
    // left to do.
    db.reset();
    auto again = open();
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->popAll([](List, List) -> Status { return fail(Error("called")); }));
    EXPECT_THAT(keptAside(), SizeIs(1));
  }
}

// Hand-damaged folders: what opens, what is reported, and that a failed open
// changes no file.
TEST_F(MarlDbTest, DamagedFolderTable) {
  const std::string good = R"({"_id":"c1","group":"","id":1,"items":[],"name":"A"})";
  const struct {
    const char* name;
    std::string file;      // under the folder; "" for none
    std::string contents;  // for a file; a folder when `file` ends in "/"
    bool opens;
    std::string cause;  // in the open error when it doesn't open
  } cases[] = {
      {"truncated record", "cache.coll", good + "\n" + good.substr(0, 20), false, "cache.coll"},
      {"empty collection", "cache.coll", "", true, ""},
      {"invalid JSON", "original.coll", "{\"_id\":\"o1\",}\n", false, "original.coll"},
      {"blank line", "queue.coll", "\n", false, "queue.coll"},
      {"wrong types", "cache.coll",
       R"({"_id":"c1","name":"A","items":"none"})"
       "\n",
       true, ""},
      {"stray text file", "notes.txt", "remember the milk\n", false, "notes.txt"},
      {"subfolder", "old/", "", false, "old"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fs::remove_all(dir_);
    {
      auto db = open();
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->replace(Collection::kOriginal, {list("A", "", 1, {})}));
    }
    if (tc.file.back() == '/') {
      fs::create_directory(fs::path(dir_) / tc.file);
    } else {
      writeFile(fs::path(dir_) / tc.file, tc.contents);
    }
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.is_regular_file()) before[e.path().filename()] = readFile(e.path());
    }

    {
      auto db = newMarlDb(dir_);
      EXPECT_EQ(db.has_value(), tc.opens);
      if (!db) {
        EXPECT_THAT(db.error().message(), StartsWith("opening " + dir_ + ": "));
        EXPECT_THAT(db.error().message(), HasSubstr(tc.cause));
      }
    }
    for (const auto& [name, bytes] : before) {
      EXPECT_EQ(readFile(fs::path(dir_) / name), bytes) << name << " changed";
    }
  }
}

TEST_F(MarlDbTest, OpenFailureAdviceSaysWhetherChangesWaitToBeSent) {
  const std::string afresh =
      "to start afresh, move " + dir_ + " aside (mv " + dir_ + " " + dir_ + ".old) and run again";
  EXPECT_EQ(openFailureAdvice(dir_),
            dir_ + " holds only copies of the server's lists and no change waiting to be sent: " +
                afresh + "; the lists come back from the server");
  {
    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(openFailureAdvice(dir_).find(" also holds"), std::string::npos);
    ASSERT_TRUE(db->queue("c", "o"));
  }
  EXPECT_EQ(openFailureAdvice(dir_), dir_ + " also holds changes not yet sent to the server (" +
                                         dir_ + "/queue.coll): " + afresh +
                                         "; the folder moved aside keeps them");

  // The window's database in its own layout: a change file in queue/ (a
  // temporary beside it doesn't count) waits there, and moving the folder
  // aside is not the advice.
  fs::remove_all(dir_);
  fs::create_directories(fs::path(dir_) / "queue");
  fs::create_directories(fs::path(dir_) / "cache");
  writeFile(fs::path(dir_) / "queue" / "01JF0000000000000000000000",
            R"({"cache":"01JF1","original":"01JF2"})");
  writeFile(fs::path(dir_) / "queue" / ".tmp-1", "");
  EXPECT_EQ(openFailureAdvice(dir_),
            dir_ +
                " is the window's database, and 1 change is waiting there to be sent to the "
                "server (" +
                dir_ + "/queue/): the window sends it when it next synchronises; leave " + dir_ +
                " as it is and run the command line in a folder of its own");
  writeFile(fs::path(dir_) / "queue" / "01JF0000000000000000000001", "{}");
  EXPECT_THAT(openFailureAdvice(dir_), HasSubstr("2 changes are waiting there"));
}

// The command line's strict open, end to end: a damaged cartly-db still ends
// the dump with status 1 and "opening cartly-db: ", and the log says what to do.
TEST_F(MarlDbTest, DumpOfADamagedDatabaseFailsAndAdvises) {
  const struct {
    const char* name;
    std::string queue;  // queue.coll's contents
    std::string advice;
  } cases[] = {
      {"nothing queued", "", "cartly-db holds only copies of the server's lists"},
      {"a change queued",
       R"({"_id":"q1","cache":"c","original":"o"})"
       "\n",
       "cartly-db also holds changes not yet sent to the server (cartly-db/queue.coll)"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    writeFile(fs::path(dir_) / "cache.coll", "{\"_id\":\"c1\",\"name\":");
    writeFile(fs::path(dir_) / "queue.coll", tc.queue);
    auto outcome =
        testprocess::run({CARTLY_BINARY, "-n", "-o"}, root_, root_, std::chrono::seconds(60));
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.out, StartsWith("opening cartly-db: "));
    EXPECT_THAT(outcome.out, HasSubstr("cache.coll"));
    EXPECT_THAT(outcome.err, HasSubstr(tc.advice));
    EXPECT_THAT(outcome.err, HasSubstr("move cartly-db aside"));
    EXPECT_EQ(readFile(fs::path(dir_) / "queue.coll"), tc.queue);
  }
}

}  // namespace
}  // namespace cartly::testing_marl_db
