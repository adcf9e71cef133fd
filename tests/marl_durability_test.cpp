// What marl forces to stable storage, and its whole-collection Replace, seen
// through a file system that records (and can fail) the calls made to it.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "marl/db.h"
#include "marl_storage_fixture.h"
#include "testing/fault_fs.h"

namespace marltest {
namespace {

using cartly::FaultFS;
using marl::Json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class MarlDurability : public MarlStorage {
 protected:
  // Opens dir_ on fs_ instead of the real file system.
  void openOnFaults() {
    auto db = marl::open(dir_, fs_);
    ASSERT_TRUE(db) << db.error().message();
    db_.emplace(std::move(*db));
  }

  std::vector<Json> contents(const std::string& coll) {
    std::vector<Json> out;
    auto docs = db_->query(coll).findAll();
    EXPECT_TRUE(docs) << docs.error().message();
    if (docs) {
      for (auto& d : *docs) {
        Json f = d.fields();
        f.erase("_id");
        out.push_back(f);
      }
    }
    return out;
  }

  FaultFS fs_;
};

// Every rename into place is preceded by an fsync of the file renamed and
// followed by an fsync of the directory; creating and dropping a collection
// force the directory too.
TEST_F(MarlDurability, EveryChangeIsForcedToStableStorage) {
  openOnFaults();
  fs_.arm(0, FaultFS::Mode::kFail);
  ASSERT_TRUE(db_->createCollection("c"));
  marl::Document doc(Json{{"n", 1}});
  ASSERT_TRUE(db_->insertOne("c", doc));
  ASSERT_TRUE(db_->query("c").update(Json{{"n", 2}}));
  std::vector<marl::Document> docs{marl::Document(Json{{"n", 3}})};
  ASSERT_TRUE(db_->replace("c", docs));
  ASSERT_TRUE(db_->query("c").deleteById(docs[0].objectId()));
  ASSERT_TRUE(db_->dropCollection("c"));

  std::vector<std::string> calls = fs_.calls();
  const std::string dirSync = "fsync " + dir_;
  int renames = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!calls[i].starts_with("rename ")) continue;
    ++renames;
    std::string from = calls[i].substr(7, calls[i].find(' ', 7) - 7);
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, calls.size());
    EXPECT_EQ(calls[i - 1], "fsync " + from) << "not forced before its rename";
    EXPECT_EQ(calls[i + 1], dirSync) << "rename of " << from << " not forced";
  }
  EXPECT_EQ(renames, 4);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "create " + path("c.coll"));
  EXPECT_EQ(calls[1], dirSync);  // the new collection's file
  EXPECT_THAT(calls.back(), dirSync);
  EXPECT_EQ(calls[calls.size() - 2], "unlink " + path("c.coll"));
}

TEST_F(MarlDurability, ReplacePutsExactlyTheGivenDocumentsInPlace) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(engine().createCollection("c"));
  std::vector<marl::Document> first{marl::Document(Json{{"n", 1}}), marl::Document(Json{{"n", 2}})};
  ASSERT_TRUE(db_->insert("c", first));
  std::vector<marl::Document> docs{marl::Document(Json{{"n", 9}}), marl::Document(Json{{"n", 8}})};
  ASSERT_TRUE(db_->replace("c", docs));
  EXPECT_THAT(contents("c"), ElementsAre(Json{{"n", 9}}, Json{{"n", 8}}));
  EXPECT_EQ(ids("c"), (std::vector<std::string>{docs[0].objectId(), docs[1].objectId()}));
  expectIndexMatchesFile("c", "c.coll");
  auto gone = db_->query("c").findById(first[0].objectId());
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);

  // A document marl can't store fails the call before anything changes.
  std::vector<marl::Document> tooLong{marl::Document(Json{{"n", 7}}),
                                      marl::Document(Json{{"s", std::string(70000, 'x')}})};
  auto refused = db_->replace("c", tooLong);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), StartsWith("marl: document of "));
  EXPECT_THAT(contents("c"), ElementsAre(Json{{"n", 9}}, Json{{"n", 8}}));
  EXPECT_THAT(names(dir_), ElementsAre("c.coll"));

  auto missing = db_->replace("none", docs);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(cartly::is(missing.error(), marl::kErrCollectionNotExist));
}

// A failure at any call of a Replace leaves the previous version, on disk and
// in the open engine, or the new one; the engine always agrees with the disk.
TEST_F(MarlDurability, AFailedReplaceLeavesOneWholeVersion) {
  const std::vector<Json> before{Json{{"n", 1}}, Json{{"n", 2}}};
  const std::vector<Json> after{Json{{"n", 3}}};
  for (long n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    if (db_) {
      (void)db_->close();
      db_.reset();
    }
    std::filesystem::remove_all(dir_);
    openOnFaults();
    ASSERT_TRUE(db_->createCollection("c"));
    std::vector<marl::Document> docs{marl::Document(before[0]), marl::Document(before[1])};
    ASSERT_TRUE(db_->insert("c", docs));

    fs_.arm(n, FaultFS::Mode::kFail);
    std::vector<marl::Document> next{marl::Document(after[0])};
    bool replaced = db_->replace("c", next).has_value();
    bool reached = fs_.hit();
    fs_.arm(0, FaultFS::Mode::kFail);
    std::vector<Json> seen = contents("c");
    if (replaced) {
      EXPECT_EQ(seen, after);
    }
    EXPECT_TRUE(seen == before || seen == after);
    expectIndexMatchesFile("c", "c.coll");
    ASSERT_TRUE(open());  // the real file system, from the disk alone
    EXPECT_EQ(contents("c"), seen);
    EXPECT_THAT(names(dir_), ElementsAre("c.coll"));
    if (!reached) break;
  }
}

}  // namespace
}  // namespace marltest
