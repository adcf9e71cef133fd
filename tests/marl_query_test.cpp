// Criteria and queries of marl: equality, combination, refinements, and the
// query operations on a small collection.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marl/criteria.h"
#include "marl/db.h"
#include "marl/document.h"
#include "testing/temp_dir.h"

namespace {

using marl::Document;
using marl::Json;

// Checks marl's criteria directly on parsed documents, then its queries against a small collection
// on disk. The criterion tests need no database and get their documents from docFrom or an empty
// Document. The MarlQuery fixture opens a database in a temporary directory, fills "c" with six
// documents whose n runs from 1 to 6, and closes it after the test. Its ns helper reduces a query
// result to the n values in stored order, so one comparison covers both which documents matched
// and their order.
Document docFrom(const char* text) {
  return Document(Json::parse(text));
}

TEST(MarlCriteria, EqualityAndExists) {
  // The rows fix the corners of equality. A missing top-level path equals null, but inside a
  // compared object an extra "c":null makes the two differ. 5 equals 5.0, while 5 differs from "5"
  // and true from 1. Array order and length count, and NaN does not equal 1.
  struct Case {
    const char* fields;
    const char* path;
    Json value;
    bool eq;
  } cases[] = {
      {R"({"x":null})", "x", nullptr, true},
      {R"({})", "x", nullptr, true},
      {R"({"x":0})", "x", nullptr, false},
      {R"({"n":5})", "n", 5, true},
      {R"({"n":5.0})", "n", 5, true},
      {R"({"n":5})", "n", "5", false},
      {R"({"n":"5"})", "n", "5", true},
      {R"({"b":true})", "b", 1, false},
      {R"({"a":{"b":[1,{"c":"d"}]}})", "a", Json::parse(R"({"b":[1.0,{"c":"d"}]})"), true},
      {R"({"a":{"b":[1,{"c":"d"}]}})", "a.b", Json::parse(R"([{"c":"d"},1])"), false},
      {R"({"a":{"b":1}})", "a", Json::parse(R"({"b":1,"c":null})"), false},
      {R"({"a":[1,2]})", "a", Json::parse("[1,2,3]"), false},
      {R"({"n":1})", "n", std::nan(""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " " + c.path + " == " + c.value.dump());
    EXPECT_EQ(marl::field(c.path).eq(c.value)(docFrom(c.fields)), c.eq);
  }
  // exists asks whether the path is present, so a member holding null counts. eq(null) can't make
  // that distinction, as it also accepts a missing member.
  EXPECT_TRUE(marl::field("k").exists()(docFrom(R"({"k":null})")));
  EXPECT_TRUE(marl::field("a.b").exists()(docFrom(R"({"a":{"b":0}})")));
  // The path can't continue through a string: "a" is there, but "b" below it is not.
  EXPECT_FALSE(marl::field("a.b").exists()(docFrom(R"({"a":"b"})")));
  EXPECT_FALSE(marl::field("k").exists()(docFrom(R"({})")));
}

TEST(MarlCriteria, CombinationShortCircuitsAndLeavesOperandsAlone) {
  // Both criteria capture this counter by reference, so the copies held inside combinations add to
  // it too.
  int calls = 0;
  auto yes = marl::Criteria([&](const Document&) {
    ++calls;
    return true;
  });
  auto no = marl::Criteria([&](const Document&) {
    ++calls;
    return false;
  });
  Document d;
  // The last column is the number of leaf predicates run. "no and yes" stops after 1, while "not
  // yes, or not no" needs 2 because its left side is false.
  struct Case {
    marl::Criteria c;
    bool want;
    int calls;
  } cases[] = {
      {yes.andAlso(yes), true, 2}, {yes.andAlso(no), false, 2},
      {no.andAlso(yes), false, 1}, {yes.orElse(no), true, 1},
      {no.orElse(yes), true, 2},   {no.orElse(no), false, 2},
      {no.negated(), true, 1},     {yes.negated().orElse(no.negated()), true, 2},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(i++);
    // The counter is shared by the rows and has to start from zero for the per-row count to hold.
    calls = 0;
    EXPECT_EQ(c.c(d), c.want);
    EXPECT_EQ(calls, c.calls);
  }
  calls = 0;
  EXPECT_TRUE(yes(d));  // the operands are unchanged
  EXPECT_FALSE(no(d));
}

class MarlQuery : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, but TearDown still runs.
  void SetUp() override {
    auto db = marl::open(dir_ + "/db");
    ASSERT_TRUE(db) << db.error().message();
    db_.emplace(std::move(*db));
    ASSERT_TRUE(db_->createCollection("c"));
    std::vector<Document> docs;
    for (int n = 1; n <= 6; ++n) {
      // The two attributes cut across each other: odd holds for 1, 3 and 5, "low" for 1 to 3. Odd
      // and high together therefore leave just 5.
      docs.push_back(
          Document(Json{{"n", n}, {"odd", n % 2 == 1}, {"tag", n <= 3 ? "low" : "high"}}));
    }
    ASSERT_TRUE(db_->insert("c", docs));
  }
  // db_ is empty when opening failed in SetUp, hence the check.
  void TearDown() override {
    if (db_) (void)db_->close();
  }

  // A failed query is recorded as a test failure and gives an empty list, so the result is not
  // dereferenced.
  std::vector<double> ns(const marl::Query& q) {
    auto docs = q.findAll();
    EXPECT_TRUE(docs) << docs.error().message();
    std::vector<double> out;
    if (docs)
      for (auto& d : *docs) out.push_back(d.get("n").get<double>());
    return out;
  }

  // The order of these members matters: dir_ is initialized from tmp_, and db_, declared last, is
  // destroyed before the directory object.
  cartly::testing::TempDir tmp_{"marl-query-"};
  std::string dir_ = tmp_.path().string();
  std::optional<marl::Db> db_;
};

TEST_F(MarlQuery, RefinementsReturnNewQueries) {
  marl::Query all = db_->query("c");
  marl::Query odd = all.where(marl::field("odd").eq(true));
  marl::Query oddHigh = odd.where(marl::field("tag").eq("high"));
  // The predicate is added to the criterion odd already has: 1, 3, 5 without 1 leaves 3, 5.
  // Replacing that criterion would give 2 to 6.
  marl::Query pred = odd.where(marl::Criteria([](const Document& d) { return d.get("n") != 1.0; }));
  EXPECT_EQ(ns(all), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ns(odd), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(ns(oddHigh), (std::vector<double>{5}));
  EXPECT_EQ(ns(pred), (std::vector<double>{3, 5}));
  EXPECT_EQ(ns(odd), (std::vector<double>{1, 3, 5}));  // unchanged by its refinements
  EXPECT_EQ(*all.count(), 6u);
  EXPECT_EQ(*oddHigh.count(), 1u);
}

TEST_F(MarlQuery, UpdateAndDeleteFollowTheCriteria) {
  marl::Query all = db_->query("c");
  // The update changes the very field its criterion tests, so the three documents must be looked
  // up by the new tag afterwards.
  ASSERT_TRUE(all.where(marl::field("tag").eq("low")).update(Json{{"tag", "mid"}, {"x.y", 1}}));
  EXPECT_EQ(ns(all.where(marl::field("tag").eq("mid"))), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(ns(all.where(marl::field("x.y").eq(1))), (std::vector<double>{1, 2, 3}));
  // The query object made at the start is used throughout. It runs against the collection as it is
  // at each call, which is why it later returns 2, 4, 6 and then nothing.
  ASSERT_TRUE(all.update(Json{{"all", true}}));
  EXPECT_EQ(*all.where(marl::field("all").eq(true)).count(), 6u);
  ASSERT_TRUE(all.where(marl::field("odd").eq(true)).remove());
  EXPECT_EQ(ns(all), (std::vector<double>{2, 4, 6}));
  ASSERT_TRUE(all.remove());
  EXPECT_EQ(*all.count(), 0u);
  // Removing the last document leaves the collection itself in place.
  EXPECT_EQ(*db_->hasCollection("c"), true);
}

TEST_F(MarlQuery, FindByIdIgnoresCriteria) {
  auto docs = db_->query("c").findAll();
  ASSERT_TRUE(docs);
  std::string id = (*docs)[1].objectId();
  // No document has n 99, so whatever this query finds or deletes below was chosen by id alone.
  marl::Query none = db_->query("c").where(marl::field("n").eq(99));
  auto found = none.findById(id);
  // There are two levels to check: the outer result tells whether the lookup worked, the inner one
  // whether a document was found. An unknown id is a success with nothing inside.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->get("n"), 2.0);
  auto missing = none.findById("no-such-id");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(none.deleteById(id));  // criteria not applied here either
  EXPECT_EQ(ns(db_->query("c")), (std::vector<double>{1, 3, 4, 5, 6}));
}

TEST_F(MarlQuery, InsertGivesFreshIdsToCallerAndStoredCopy) {
  // An id chosen by the caller is not kept: insertOne replaces "mine" in the caller's document as
  // well as in the stored copy.
  Document d(Json{{"_id", "mine"}, {"n", 7}});
  auto id = db_->insertOne("c", d);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_NE(*id, "mine");
  EXPECT_EQ(d.objectId(), *id);
  EXPECT_TRUE(d.get("n").is_number_integer());  // the caller's fields are not normalized
  auto stored = db_->query("c").findById(*id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->get("n"), 7.0);
  EXPECT_FALSE(*db_->query("c").findById("mine"));

  // Inserting the same object again makes a second document under another id, so the count is 6 +
  // 2 = 8.
  auto again = db_->insertOne("c", d);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *id);
  EXPECT_EQ(*db_->query("c").count(), 8u);
}

TEST_F(MarlQuery, InsertStopsAtADocumentThatCannotBeNormalized) {
  // NaN can't be stored, so the batch stops at its second document.
  std::vector<Document> docs{Document(Json{{"n", 1}}), Document(Json{{"n", std::nan("")}}),
                             Document(Json{{"n", 3}})};
  EXPECT_FALSE(db_->insert("c", docs));
  EXPECT_NE(docs[0].objectId(), "");  // ids handed out before the failure stay
  EXPECT_EQ(docs[1].objectId(), "");
  EXPECT_EQ(docs[2].objectId(), "");
  // Nothing of the batch is stored, not even the valid first document that already received its
  // id.
  EXPECT_EQ(*db_->query("c").count(), 6u);
}

TEST_F(MarlQuery, MissingCollection) {
  // Naming a missing collection is no error yet; it surfaces when an operation runs.
  marl::Query q = db_->query("nope");
  // Drops the value of a result and keeps its error, so operations with different result types fit
  // one table.
  auto statusOf = [](const auto& r) { return r ? marl::Status() : cartly::fail(r.error()); };
  marl::Document d;
  // The operations run while this table is being built; the loop below only inspects their
  // outcomes.
  struct Case {
    const char* op;
    marl::Status st;
  } cases[] = {
      {"findAll", statusOf(q.findAll())},
      {"Count", statusOf(q.count())},
      {"findById", statusOf(q.findById("x"))},
      {"Update", q.update(Json{{"a", 1}})},
      {"Delete", q.remove()},
      {"deleteById", q.deleteById("x")},
      {"insertOne", statusOf(db_->insertOne("nope", d))},
      {"dropCollection", db_->dropCollection("nope")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    ASSERT_FALSE(c.st);
    EXPECT_TRUE(cartly::is(c.st.error(), marl::kErrCollectionNotExist));
  }
  EXPECT_EQ(marl::kErrCollectionNotExist.message(), "no such collection");
  auto dup = db_->createCollection("c");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(cartly::is(dup.error(), marl::kErrCollectionExist));
  EXPECT_EQ(dup.error().message(), "collection already exist");
  EXPECT_EQ(*db_->hasCollection("nope"), false);
}

}  // namespace
