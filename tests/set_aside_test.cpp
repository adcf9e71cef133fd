// Both on-disk databases keep a change they set aside with copies of its
// lists, so that the synchronisation's Replace that follows takes nothing from
// it; list it, put it back in the queue, or forget it. Records an older
// version wrote (the queue entry alone) are still listed and discardable.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "marl/db.h"
#include "storage/app_storage/app_storage_db.h"
#include "storage/marl_db/marl_db.h"
#include "test_files.h"
#include "testing/list_shorthand.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::makeList;
using ::testing::SizeIs;
using testing::texts;

struct Kind {
  std::string name;
  std::function<std::shared_ptr<Db>(const fs::path& dir)> open;
  // Writes, into the closed database in `dir`, two records as a version
  // that kept only the queue entry left them.
  std::function<void(const fs::path& dir)> plantOldRecords;
};

void PrintTo(const Kind& k, std::ostream* os) {
  *os << k.name;
}

const Kind kKinds[] = {
    {"MarlDB",
     [](const fs::path& dir) -> std::shared_ptr<Db> {
       auto db = newMarlDb((dir / "cartly-db").string());
       EXPECT_TRUE(db) << db.error().message();
       return db ? *db : nullptr;
     },
     [](const fs::path& dir) {
       auto raw = marl::open((dir / "cartly-db").string());
       ASSERT_TRUE(raw);
       ASSERT_TRUE(raw->createCollection("damaged"));
       std::vector<marl::Document> old{
           marl::Document(marl::Json{{"_id", "0d6c1d0e-0000-4000-8000-000000000001"},
                                     {"cache", "gone-1"},
                                     {"original", "gone-2"}}),
           marl::Document(
               marl::Json{{"_id", "0d6c1d0e-0000-4000-8000-000000000002"}, {"cache", 42}})};
       ASSERT_TRUE(raw->engine().insert("damaged", old));
       ASSERT_TRUE(raw->close());
     }},
    {"AppStorageDB",
     [](const fs::path& dir) -> std::shared_ptr<Db> {
       auto db = newAppStorageDb("file://" + dir.string(), "cartly-db");
       EXPECT_TRUE(db) << db.error().message();
       return db ? *db : nullptr;
     },
     [](const fs::path& dir) {
       const fs::path damaged = dir / "cartly-db" / "damaged";
       fs::create_directories(damaged / "01HZZZZZZZZZZZZZZZZZZZZZZ2");
       testfiles::writeFile(damaged / "01HZZZZZZZZZZZZZZZZZZZZZZ1",
                            R"({"cache":"01HA","original":"01HB"})");
       testfiles::writeFile(damaged / "01HZZZZZZZZZZZZZZZZZZZZZZ2" / "inside", "x");
     }},
};

class SetAsideTest : public ::testing::TestWithParam<Kind> {
 protected:
  std::shared_ptr<Db> open() { return GetParam().open(dir_); }

  // Saves `cache` over `original` as the store does: both lists and a pair.
  static void save(Db& db, const List& cache, const List& original) {
    auto c = db.store(Collection::kCache, cache);
    auto o = db.store(Collection::kOriginal, original);
    ASSERT_TRUE(c && o);
    ASSERT_TRUE(db.queue(*c, *o));
  }

  testing::TempDir tmp_{"set-aside-"};
  fs::path dir_ = tmp_.path();
  testing::LogCapture log_;
};

INSTANTIATE_TEST_SUITE_P(OnDisk, SetAsideTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.param.name; });

// The fault itself: set aside, then the synchronisation's Replace of both
// collections, then a restart. The edit must still be there, and trying
// again sends exactly it.
TEST_P(SetAsideTest, ASetAsideChangeKeepsItsListsThroughReplaceAndCanBeTriedAgain) {
  auto db = open();
  ASSERT_TRUE(db);
  const List edited = makeList("Party", {"cake", "+tea*2"}, 7);
  const List before = makeList("Party", {"cake"}, 7);
  ASSERT_NO_FATAL_FAILURE(save(*db, edited, before));
  ASSERT_NO_FATAL_FAILURE(save(*db, makeList("Other", {"milk"}, 8), makeList("Other", {}, 8)));

  std::vector<std::string> sent;
  const auto start = std::chrono::system_clock::now();
  Status walked = db->popAll([&](List cache, List) -> Status {
    if (cache.name == "Party") return fail(setAsideError("its list's copy here has no name"));
    sent.push_back(cache.name);
    return {};
  });
  ASSERT_TRUE(walked) << walked.error().message();
  EXPECT_THAT(sent, ElementsAre("Other"));
  EXPECT_EQ(*db->queueLength(), 0u);

  // What the server has now replaces everything, then the program restarts.
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    ASSERT_TRUE(
        db->replace(collection, {makeList("Party", {"bread"}, 9), makeList("Other", {"milk"}, 8)}));
  }
  ASSERT_TRUE(db->close());
  db.reset();
  db = open();
  ASSERT_TRUE(db);

  auto changes = db->setAsideChanges();
  ASSERT_TRUE(changes) << changes.error().message();
  ASSERT_THAT(*changes, SizeIs(1));
  const SetAsideChange& change = changes->front();
  EXPECT_EQ(change.listName, "Party");
  EXPECT_EQ(change.why, "its list's copy here has no name");
  ASSERT_TRUE(change.when);
  EXPECT_GE(*change.when, std::chrono::floor<std::chrono::seconds>(start));
  EXPECT_LE(*change.when, std::chrono::system_clock::now());
  ASSERT_TRUE(change.cache && change.original);
  EXPECT_EQ(*change.cache, edited);
  EXPECT_EQ(*change.original, before);

  ASSERT_TRUE(db->retrySetAside(change.id));
  EXPECT_THAT(*db->setAsideChanges(), IsEmpty());
  EXPECT_EQ(*db->queueLength(), 1u);
  // (MarlDb keeps the group and id of a list it holds already: the items
  // are what the change is.)
  EXPECT_EQ(texts(*db->get(Collection::kCache, "Party")), texts(edited));
  std::vector<std::pair<List, List>> handed;
  ASSERT_TRUE(db->popAll([&](List cache, List original) -> Status {
    handed.emplace_back(std::move(cache), std::move(original));
    return {};
  }));
  ASSERT_THAT(handed, SizeIs(1));
  EXPECT_EQ(handed[0].first.name, "Party");
  EXPECT_EQ(texts(handed[0].first), texts(edited));
  EXPECT_EQ(handed[0].second.name, "Party");
  EXPECT_EQ(texts(handed[0].second), texts(before));
  EXPECT_FALSE(db->retrySetAside(change.id)) << "the record is gone";
}

// An entry whose server copy no longer resolves keeps the user's copy alone:
// it is shown, can't be tried again (there is nothing to merge it against),
// and can be discarded.
TEST_P(SetAsideTest, AnEntryThatResolvesInPartKeepsWhatResolvedAndCanOnlyBeDiscarded) {
  auto db = open();
  ASSERT_TRUE(db);
  const List edited = makeList("Party", {"cake"}, 7);
  auto c = db->store(Collection::kCache, edited);
  ASSERT_TRUE(c);
  ASSERT_TRUE(db->queue(*c, "01ARYZ6S410000000000000000"));
  ASSERT_TRUE(db->popAll([](List, List) -> Status { return fail(Error("not called")); }));
  ASSERT_TRUE(db->replace(Collection::kCache, {}));

  auto changes = db->setAsideChanges();
  ASSERT_TRUE(changes);
  ASSERT_THAT(*changes, SizeIs(1));
  EXPECT_EQ(changes->front().listName, "Party");
  EXPECT_THAT(changes->front().why, ::testing::HasSubstr("01ARYZ6S410000000000000000"));
  ASSERT_TRUE(changes->front().cache);
  EXPECT_EQ(*changes->front().cache, edited);
  EXPECT_FALSE(changes->front().original);

  Status retried = db->retrySetAside(changes->front().id);
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().message(), kNothingKeptMessage);
  EXPECT_EQ(*db->queueLength(), 0u);
  ASSERT_TRUE(db->discardSetAside(changes->front().id));
  EXPECT_THAT(*db->setAsideChanges(), IsEmpty());
}

TEST_P(SetAsideTest, RecordsOfAnOlderVersionAreListedWithoutDataAndDiscardable) {
  ASSERT_TRUE(open()->close());
  ASSERT_NO_FATAL_FAILURE(GetParam().plantOldRecords(dir_));
  auto db = open();
  ASSERT_TRUE(db);
  auto changes = db->setAsideChanges();
  ASSERT_TRUE(changes) << changes.error().message();
  ASSERT_THAT(*changes, SizeIs(2));
  for (const SetAsideChange& change : *changes) {
    SCOPED_TRACE(change.id);
    EXPECT_FALSE(change.id.empty());
    EXPECT_EQ(change.listName, "");
    EXPECT_EQ(change.why, "");
    EXPECT_FALSE(change.when || change.cache || change.original);
    Status retried = db->retrySetAside(change.id);
    ASSERT_FALSE(retried);
    EXPECT_EQ(retried.error().message(), kNothingKeptMessage);
  }
  EXPECT_FALSE(db->discardSetAside("no-such-record"));
  EXPECT_FALSE(db->discardSetAside("../queue"));
  for (const SetAsideChange& change : *changes) ASSERT_TRUE(db->discardSetAside(change.id));
  db.reset();
  db = open();
  EXPECT_THAT(*db->setAsideChanges(), IsEmpty());
  EXPECT_EQ(*db->queueLength(), 0u);
}

}  // namespace
}  // namespace cartly
