// Criteria and queries of marl: equality, combination, refinements, and the
// query operations on a small collection.
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marl/criteria.h"
#include "marl/db.h"
#include "marl/document.h"

namespace {

using marl::Document;
using marl::Json;

Document docFrom(const char* text) {
  return Document(Json::parse(text));
}

TEST(MarlCriteria, EqualityAndExists) {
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
    EXPECT_EQ(marl::Field(c.path).Eq(c.value)(docFrom(c.fields)), c.eq);
  }
  EXPECT_TRUE(marl::Field("k").Exists()(docFrom(R"({"k":null})")));
  EXPECT_TRUE(marl::Field("a.b").Exists()(docFrom(R"({"a":{"b":0}})")));
  EXPECT_FALSE(marl::Field("a.b").Exists()(docFrom(R"({"a":"b"})")));
  EXPECT_FALSE(marl::Field("k").Exists()(docFrom(R"({})")));
}

TEST(MarlCriteria, CombinationShortCircuitsAndLeavesOperandsAlone) {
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
  struct Case {
    marl::Criteria c;
    bool want;
    int calls;
  } cases[] = {
      {yes.And(yes), true, 2}, {yes.And(no), false, 2},
      {no.And(yes), false, 1}, {yes.Or(no), true, 1},
      {no.Or(yes), true, 2},   {no.Or(no), false, 2},
      {no.Not(), true, 1},     {yes.Not().Or(no.Not()), true, 2},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(i++);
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
  void SetUp() override {
    char tmpl[] = "/tmp/marl-query-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    auto db = marl::Open(dir_ + "/db");
    ASSERT_TRUE(db) << db.error().message();
    db_.emplace(std::move(*db));
    ASSERT_TRUE(db_->CreateCollection("c"));
    std::vector<Document> docs;
    for (int n = 1; n <= 6; ++n) {
      docs.push_back(
          Document(Json{{"n", n}, {"odd", n % 2 == 1}, {"tag", n <= 3 ? "low" : "high"}}));
    }
    ASSERT_TRUE(db_->Insert("c", docs));
  }
  void TearDown() override {
    if (db_) (void)db_->Close();
    std::filesystem::remove_all(dir_);
  }

  std::vector<double> ns(const marl::Query& q) {
    auto docs = q.FindAll();
    EXPECT_TRUE(docs) << docs.error().message();
    std::vector<double> out;
    if (docs)
      for (auto& d : *docs) out.push_back(d.Get("n").get<double>());
    return out;
  }

  std::string dir_;
  std::optional<marl::DB> db_;
};

TEST_F(MarlQuery, RefinementsReturnNewQueries) {
  marl::Query all = db_->Query("c");
  marl::Query odd = all.Where(marl::Field("odd").Eq(true));
  marl::Query oddHigh = odd.Where(marl::Field("tag").Eq("high"));
  marl::Query pred = odd.Where(marl::Criteria([](const Document& d) { return d.Get("n") != 1.0; }));
  EXPECT_EQ(ns(all), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ns(odd), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(ns(oddHigh), (std::vector<double>{5}));
  EXPECT_EQ(ns(pred), (std::vector<double>{3, 5}));
  EXPECT_EQ(ns(odd), (std::vector<double>{1, 3, 5}));  // unchanged by its refinements
  EXPECT_EQ(*all.Count(), 6u);
  EXPECT_EQ(*oddHigh.Count(), 1u);
}

TEST_F(MarlQuery, UpdateAndDeleteFollowTheCriteria) {
  marl::Query all = db_->Query("c");
  ASSERT_TRUE(all.Where(marl::Field("tag").Eq("low")).Update(Json{{"tag", "mid"}, {"x.y", 1}}));
  EXPECT_EQ(ns(all.Where(marl::Field("tag").Eq("mid"))), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(ns(all.Where(marl::Field("x.y").Eq(1))), (std::vector<double>{1, 2, 3}));
  ASSERT_TRUE(all.Update(Json{{"all", true}}));
  EXPECT_EQ(*all.Where(marl::Field("all").Eq(true)).Count(), 6u);
  ASSERT_TRUE(all.Where(marl::Field("odd").Eq(true)).Delete());
  EXPECT_EQ(ns(all), (std::vector<double>{2, 4, 6}));
  ASSERT_TRUE(all.Delete());
  EXPECT_EQ(*all.Count(), 0u);
  EXPECT_EQ(*db_->HasCollection("c"), true);
}

TEST_F(MarlQuery, FindByIdIgnoresCriteria) {
  auto docs = db_->Query("c").FindAll();
  ASSERT_TRUE(docs);
  std::string id = (*docs)[1].ObjectId();
  marl::Query none = db_->Query("c").Where(marl::Field("n").Eq(99));
  auto found = none.FindById(id);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->Get("n"), 2.0);
  auto missing = none.FindById("no-such-id");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(none.DeleteById(id));  // criteria not applied here either
  EXPECT_EQ(ns(db_->Query("c")), (std::vector<double>{1, 3, 4, 5, 6}));
}

TEST_F(MarlQuery, InsertGivesFreshIdsToCallerAndStoredCopy) {
  Document d(Json{{"_id", "mine"}, {"n", 7}});
  auto id = db_->InsertOne("c", d);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_NE(*id, "mine");
  EXPECT_EQ(d.ObjectId(), *id);
  EXPECT_TRUE(d.Get("n").is_number_integer());  // the caller's fields are not normalized
  auto stored = db_->Query("c").FindById(*id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->Get("n"), 7.0);
  EXPECT_FALSE(*db_->Query("c").FindById("mine"));

  auto again = db_->InsertOne("c", d);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *id);
  EXPECT_EQ(*db_->Query("c").Count(), 8u);
}

TEST_F(MarlQuery, InsertStopsAtADocumentThatCannotBeNormalized) {
  std::vector<Document> docs{Document(Json{{"n", 1}}), Document(Json{{"n", std::nan("")}}),
                             Document(Json{{"n", 3}})};
  EXPECT_FALSE(db_->Insert("c", docs));
  EXPECT_NE(docs[0].ObjectId(), "");  // ids handed out before the failure stay
  EXPECT_EQ(docs[1].ObjectId(), "");
  EXPECT_EQ(docs[2].ObjectId(), "");
  EXPECT_EQ(*db_->Query("c").Count(), 6u);
}

TEST_F(MarlQuery, MissingCollection) {
  marl::Query q = db_->Query("nope");
  auto statusOf = [](const auto& r) { return r ? marl::Status() : cartly::fail(r.error()); };
  marl::Document d;
  struct Case {
    const char* op;
    marl::Status st;
  } cases[] = {
      {"FindAll", statusOf(q.FindAll())},
      {"Count", statusOf(q.Count())},
      {"FindById", statusOf(q.FindById("x"))},
      {"Update", q.Update(Json{{"a", 1}})},
      {"Delete", q.Delete()},
      {"DeleteById", q.DeleteById("x")},
      {"InsertOne", statusOf(db_->InsertOne("nope", d))},
      {"DropCollection", db_->DropCollection("nope")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    ASSERT_FALSE(c.st);
    EXPECT_TRUE(cartly::is(c.st.error(), marl::ErrCollectionNotExist));
  }
  EXPECT_EQ(marl::ErrCollectionNotExist.message(), "no such collection");
  auto dup = db_->CreateCollection("c");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(cartly::is(dup.error(), marl::ErrCollectionExist));
  EXPECT_EQ(dup.error().message(), "collection already exist");
  EXPECT_EQ(*db_->HasCollection("nope"), false);
}

}  // namespace
