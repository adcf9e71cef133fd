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

// Exercises updates, deletions, inserts and drops on a marl collection and compares its three
// views after each step: the bytes of the collection's file, the engine's index and what queries
// return. The tests start with open() and createCollection, since the operations that follow need
// both. Documents handed to insert are kept, because their objectId() is what later lookups,
// deletions and order checks go by. Failing operations are held against a snapshot taken just
// before them, while successful rewrites are checked by record order and by matching the index to
// the file.
TEST_F(MarlStorage, FailedRewritesLeaveFileIndexAndHandleAsTheyWere) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->createCollection("c"));
  std::vector<Document> docs;
  for (int i = 0; i < 5; ++i) docs.push_back(Document(Json{{"n", i}}));
  ASSERT_TRUE(db_->insert("c", docs));
  std::string before = readFile(path("c.coll"));
  auto indexBefore = engine().indexOf("c");
  // Matches only the fourth of the five records, so a failing update has records on both sides of
  // it to preserve. Three cases reuse this one query, so a failed update must leave it usable too.
  marl::Query late = db_->query("c").where(marl::field("n").eq(3));

  struct Case {
    const char* name;
    std::function<marl::Status()> op;
  } cases[] = {
      {"update to NaN half-way",
       [&] {
         return late.update(Json{{"x", std::nan("")}});
       }},
      {"update to an infinity",
       [&] {
         return db_->query("c").update(Json{{"x", INFINITY}});
       }},
      {"update to invalid UTF-8",
       [&] {
         // The byte 0xC3 opens a two-byte UTF-8 sequence, but "(" is 0x28, outside the 0x80 to
         // 0xBF range of continuation bytes.
         return late.update(Json{{"x", "\xc3("}});
       }},
      {"update past the line limit",
       [&] {
         return late.update(Json{{"x", std::string(70000, 'z')}});
       }},
      {"engine insert of an unwritable document",
       [&] {
         // The first document is fine and the second is not: the batch has to fail as a whole,
         // without "a" reaching the file or the index.
         std::vector<Document> bad{Document(Json{{"_id", "a"}}),
                                   Document(Json{{"_id", "b"}, {"x", NAN}})};
         return engine().insert("c", std::move(bad));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.op());
    EXPECT_EQ(readFile(path("c.coll")), before);
    // A temporary file left behind by the failed write would show up here.
    EXPECT_EQ(names(dir_), std::vector<std::string>{"c.coll"});
    EXPECT_EQ(engine().indexOf("c"), indexBefore);
    auto found = db_->query("c").findById(docs[4].objectId());
    // The outer check says the lookup itself worked, the inner one that it found a document.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->get("n"), 4.0);
    EXPECT_EQ(*db_->query("c").count(), 5u);
  }
}

TEST_F(MarlStorage, RewritesKeepOrderAndRecordsOnlyWhatChanged) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->createCollection("c"));
  std::vector<Document> docs;
  for (int i = 0; i < 4; ++i) docs.push_back(Document(Json{{"n", i}}));
  ASSERT_TRUE(db_->insert("c", docs));
  std::string before = readFile(path("c.coll"));

  ASSERT_TRUE(db_->insert("c", std::span<Document>()));
  EXPECT_EQ(readFile(path("c.coll")), before);
  // Deleting an ID that no record has counts as success and leaves the file's bytes alone.
  ASSERT_TRUE(db_->query("c").deleteById("no-such-id"));
  EXPECT_EQ(readFile(path("c.coll")), before);

  // Going from 2 to 20 makes the third record a digit longer, which shifts the fourth one in the
  // file; the index has to follow.
  ASSERT_TRUE(db_->query("c").where(marl::field("n").eq(2)).update(Json{{"n", 20}}));
  EXPECT_EQ(ids("c"), (std::vector<std::string>{docs[0].objectId(), docs[1].objectId(),
                                                docs[2].objectId(), docs[3].objectId()}));
  expectIndexMatchesFile("c", "c.coll");
  ASSERT_TRUE(db_->query("c").deleteById(docs[1].objectId()));
  expectIndexMatchesFile("c", "c.coll");
  EXPECT_FALSE(*db_->query("c").findById(docs[1].objectId()));

  // Without a condition this removes the remaining three records, yet the collection itself stays,
  // with an empty file.
  ASSERT_TRUE(db_->query("c").remove());
  EXPECT_EQ(readFile(path("c.coll")), "");
  EXPECT_EQ(modeOf(path("c.coll")), 0600);
  EXPECT_TRUE(*db_->hasCollection("c"));
  EXPECT_TRUE(engine().indexOf("c")->empty());
}

TEST_F(MarlStorage, UpdateOfIdMovesTheIndexEntry) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->createCollection("c"));
  std::vector<Document> docs{Document(Json{{"n", 1}}), Document(Json{{"n", 2}})};
  ASSERT_TRUE(db_->insert("c", docs));
  std::string old = docs[0].objectId();
  // Only the stored record is renamed, so the old ID has to be saved beforehand to show that it no
  // longer finds anything.
  ASSERT_TRUE(db_->query("c").where(marl::field("n").eq(1)).update(Json{{"_id", "renamed"}}));
  auto moved = db_->query("c").findById("renamed");
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->get("n"), 1.0);
  EXPECT_FALSE(*db_->query("c").findById(old));
  expectIndexMatchesFile("c", "c.coll");
  ASSERT_TRUE(db_->query("c").deleteById("renamed"));
  EXPECT_EQ(ids("c"), std::vector<std::string>{docs[1].objectId()});
}

TEST_F(MarlStorage, dropCollection) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->createCollection("c"));
  Document d(Json{{"n", 1}});
  ASSERT_TRUE(db_->insertOne("c", d));
  ASSERT_TRUE(db_->dropCollection("c"));
  EXPECT_FALSE(*db_->hasCollection("c"));
  EXPECT_FALSE(fs::exists(path("c.coll")));
  // The same name starts again from nothing: no record of the dropped collection may come back.
  ASSERT_TRUE(db_->createCollection("c"));
  EXPECT_EQ(*db_->query("c").count(), 0u);

  // A file that appeared under the name since Open is taken with its records.
  writeFile(path("late.coll"), record("x") + "\n");
  ASSERT_TRUE(db_->createCollection("late"));
  auto x = db_->query("late").findById("x");
  ASSERT_TRUE(x && *x);
}

TEST_F(MarlStorage, DropThatCannotRemoveTheFileKeepsTheCollection) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->createCollection("c"));
  Document d(Json{{"n", 1}});
  ASSERT_TRUE(db_->insertOne("c", d));
  // Taking the file away behind the open database is what makes the drop fail.
  fs::remove(path("c.coll"));
  marl::Status st = db_->dropCollection("c");
  ASSERT_FALSE(st);
  // A caller told that the collection doesn't exist would take it as gone, while it is still there
  // with its record.
  EXPECT_FALSE(cartly::is(st.error(), marl::kErrCollectionNotExist));
  EXPECT_TRUE(*db_->hasCollection("c"));
  EXPECT_EQ(ids("c"), std::vector<std::string>{d.objectId()});
  auto dup = db_->createCollection("c");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(cartly::is(dup.error(), marl::kErrCollectionExist));

  Document more(Json{{"n", 2}});
  ASSERT_TRUE(db_->insertOne("c", more));  // puts the whole collection back on disk
  // Opening again reads from disk, so finding both IDs shows that the insert wrote the earlier
  // record as well as the new one.
  ASSERT_TRUE(open());
  EXPECT_EQ(ids("c"), (std::vector<std::string>{d.objectId(), more.objectId()}));
}

}  // namespace
}  // namespace marltest
