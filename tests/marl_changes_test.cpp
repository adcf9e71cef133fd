// Changes to marl collections (updates, deletions, drops): what survives a
// change that fails, the order and index after rewrites, and a drop that
// cannot remove its file.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marl_storage_fixture.h"

namespace marltest {
namespace {

using marl::Document;
using marl::Json;
using testfiles::readFile;
using testfiles::writeFile;

TEST_F(MarlStorage, FailedRewritesLeaveFileIndexAndHandleAsTheyWere) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->CreateCollection("c"));
  std::vector<Document> docs;
  for (int i = 0; i < 5; ++i) docs.push_back(Document(Json{{"n", i}}));
  ASSERT_TRUE(db_->Insert("c", docs));
  std::string before = readFile(path("c.coll"));
  auto indexBefore = engine().indexOf("c");
  marl::Query late = db_->Query("c").Where(marl::Field("n").Eq(3));

  struct Case {
    const char* name;
    std::function<marl::Status()> op;
  } cases[] = {
      {"update to NaN half-way",
       [&] {
         return late.Update(Json{{"x", std::nan("")}});
       }},
      {"update to an infinity",
       [&] {
         return db_->Query("c").Update(Json{{"x", INFINITY}});
       }},
      {"update to invalid UTF-8",
       [&] {
         return late.Update(Json{{"x", "\xc3("}});
       }},
      {"update past the line limit",
       [&] {
         return late.Update(Json{{"x", std::string(70000, 'z')}});
       }},
      {"engine insert of an unwritable document",
       [&] {
         std::vector<Document> bad{Document(Json{{"_id", "a"}}),
                                   Document(Json{{"_id", "b"}, {"x", NAN}})};
         return engine().Insert("c", std::move(bad));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.op());
    EXPECT_EQ(readFile(path("c.coll")), before);
    EXPECT_EQ(names(dir_), std::vector<std::string>{"c.coll"});
    EXPECT_EQ(engine().indexOf("c"), indexBefore);
    auto found = db_->Query("c").FindById(docs[4].ObjectId());
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->Get("n"), 4.0);
    EXPECT_EQ(*db_->Query("c").Count(), 5u);
  }
}

TEST_F(MarlStorage, RewritesKeepOrderAndRecordsOnlyWhatChanged) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->CreateCollection("c"));
  std::vector<Document> docs;
  for (int i = 0; i < 4; ++i) docs.push_back(Document(Json{{"n", i}}));
  ASSERT_TRUE(db_->Insert("c", docs));
  std::string before = readFile(path("c.coll"));

  ASSERT_TRUE(db_->Insert("c", std::span<Document>()));
  EXPECT_EQ(readFile(path("c.coll")), before);
  ASSERT_TRUE(db_->Query("c").DeleteById("no-such-id"));
  EXPECT_EQ(readFile(path("c.coll")), before);

  ASSERT_TRUE(db_->Query("c").Where(marl::Field("n").Eq(2)).Update(Json{{"n", 20}}));
  EXPECT_EQ(ids("c"), (std::vector<std::string>{docs[0].ObjectId(), docs[1].ObjectId(),
                                                docs[2].ObjectId(), docs[3].ObjectId()}));
  expectIndexMatchesFile("c", "c.coll");
  ASSERT_TRUE(db_->Query("c").DeleteById(docs[1].ObjectId()));
  expectIndexMatchesFile("c", "c.coll");
  EXPECT_FALSE(*db_->Query("c").FindById(docs[1].ObjectId()));

  ASSERT_TRUE(db_->Query("c").Delete());
  EXPECT_EQ(readFile(path("c.coll")), "");
  EXPECT_EQ(modeOf(path("c.coll")), 0600);
  EXPECT_TRUE(*db_->HasCollection("c"));
  EXPECT_TRUE(engine().indexOf("c")->empty());
}

TEST_F(MarlStorage, UpdateOfIdMovesTheIndexEntry) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->CreateCollection("c"));
  std::vector<Document> docs{Document(Json{{"n", 1}}), Document(Json{{"n", 2}})};
  ASSERT_TRUE(db_->Insert("c", docs));
  std::string old = docs[0].ObjectId();
  ASSERT_TRUE(db_->Query("c").Where(marl::Field("n").Eq(1)).Update(Json{{"_id", "renamed"}}));
  auto moved = db_->Query("c").FindById("renamed");
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->Get("n"), 1.0);
  EXPECT_FALSE(*db_->Query("c").FindById(old));
  expectIndexMatchesFile("c", "c.coll");
  ASSERT_TRUE(db_->Query("c").DeleteById("renamed"));
  EXPECT_EQ(ids("c"), std::vector<std::string>{docs[1].ObjectId()});
}

TEST_F(MarlStorage, DropCollection) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->CreateCollection("c"));
  Document d(Json{{"n", 1}});
  ASSERT_TRUE(db_->InsertOne("c", d));
  ASSERT_TRUE(db_->DropCollection("c"));
  EXPECT_FALSE(*db_->HasCollection("c"));
  EXPECT_FALSE(fs::exists(path("c.coll")));
  ASSERT_TRUE(db_->CreateCollection("c"));
  EXPECT_EQ(*db_->Query("c").Count(), 0u);

  // A file that appeared under the name since Open is taken with its records.
  writeFile(path("late.coll"), record("x") + "\n");
  ASSERT_TRUE(db_->CreateCollection("late"));
  auto x = db_->Query("late").FindById("x");
  ASSERT_TRUE(x && *x);
}

TEST_F(MarlStorage, DropThatCannotRemoveTheFileKeepsTheCollection) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->CreateCollection("c"));
  Document d(Json{{"n", 1}});
  ASSERT_TRUE(db_->InsertOne("c", d));
  fs::remove(path("c.coll"));
  marl::Status st = db_->DropCollection("c");
  ASSERT_FALSE(st);
  EXPECT_FALSE(cartly::is(st.error(), marl::ErrCollectionNotExist));
  EXPECT_TRUE(*db_->HasCollection("c"));
  EXPECT_EQ(ids("c"), std::vector<std::string>{d.ObjectId()});
  auto dup = db_->CreateCollection("c");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(cartly::is(dup.error(), marl::ErrCollectionExist));

  Document more(Json{{"n", 2}});
  ASSERT_TRUE(db_->InsertOne("c", more));  // puts the whole collection back on disk
  ASSERT_TRUE(open());
  EXPECT_EQ(ids("c"), (std::vector<std::string>{d.ObjectId(), more.ObjectId()}));
}

}  // namespace
}  // namespace marltest
