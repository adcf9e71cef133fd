// Documents, the JSON codec, criteria and queries of marl, without storage
// beyond what a query needs to run.
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>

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

TEST(MarlDocument, PathLookupAndSet) {
  struct Case {
    const char* fields;
    const char* setPath;  // nullptr: no Set
    Json setValue;
    const char* path;
    Json want;
    bool has;
    const char* wantFields;
  } cases[] = {
      {"{}", "a.b.c", 1, "a.b.c", 1, true, R"({"a":{"b":{"c":1}}})"},
      {"{}", "a.b.c", 1, "a.b", Json{{"c", 1}}, true, nullptr},
      {R"({"a":"x"})", "a.b", 1, "a.b", 1, true, R"({"a":{"b":1}})"},
      {R"({"a":"x"})", nullptr, nullptr, "a.b", nullptr, false, nullptr},
      {R"({"k":null})", nullptr, nullptr, "k", nullptr, true, nullptr},
      {R"({"k":1})", nullptr, nullptr, "missing", nullptr, false, nullptr},
      {"{}", "", 7, "", 7, true, R"({"":7})"},
      {"{}", "a..b", 2, "a..b", 2, true, R"({"a":{"":{"b":2}}})"},
      {R"({"a":[{"b":1}]})", nullptr, nullptr, "a.0.b", nullptr, false, nullptr},
      {R"({"a":{"b":1,"c":2}})", "a.b", 5, "a.c", 2, true, R"({"a":{"b":5,"c":2}})"},
      {R"({"a":{"b":{"c":null}}})", nullptr, nullptr, "a.b.c.d", nullptr, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " set " + (c.setPath ? c.setPath : "-") + " get " +
                 c.path);
    Document d = docFrom(c.fields);
    if (c.setPath) d.Set(c.setPath, c.setValue);
    EXPECT_EQ(d.Get(c.path), c.want);
    EXPECT_EQ(d.Has(c.path), c.has);
    if (c.wantFields) {
      EXPECT_EQ(d.fields(), Json::parse(c.wantFields));
    }
  }
}

TEST(MarlDocument, CopyIsDeepAndObjectIdIsTheStringId) {
  Document src = docFrom(R"({"a":{"b":1,"c":{"d":[1,2]}},"_id":"x"})");
  Document copy = src.Copy();
  copy.Set("a.b", 2);
  copy.Set("a.c.d", "changed");
  EXPECT_EQ(src.Get("a.b"), 1);
  EXPECT_EQ(src.Get("a.c.d"), Json::parse("[1,2]"));
  EXPECT_EQ(copy.Get("a.b"), 2);

  EXPECT_EQ(src.ObjectId(), "x");
  EXPECT_EQ(marl::NewDocument().ObjectId(), "");
  EXPECT_EQ(docFrom(R"({"_id":5})").ObjectId(), "");
}

TEST(MarlDocument, NewObjectIdsAreDistinctVersion4Uuids) {
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = marl::newObjectId();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(MarlJson, WriterBytes) {
  struct Case {
    Json value;
    const char* want;
  } cases[] = {
      {Json::parse(R"({"b":1,"a":{"z":true,"Z":null,"é":"x","_":[]}})"),
       R"({"a":{"Z":null,"_":[],"z":true,"é":"x"},"b":1})"},
      {Json{{"n", 5}}, R"({"n":5})"},
      {Json{{"n", -1}}, R"({"n":-1})"},
      {Json{{"n", 0.0}}, R"({"n":0})"},
      {Json{{"n", -0.0}}, R"({"n":-0})"},
      {Json{{"n", 5.0}}, R"({"n":5})"},
      {Json{{"n", 0.1}}, R"({"n":0.1})"},
      {Json{{"n", 1.0 / 3}}, R"({"n":0.3333333333333333})"},
      {Json{{"n", 1e20}}, R"({"n":100000000000000000000})"},
      {Json{{"n", 1e21}}, R"({"n":1e+21})"},
      {Json{{"n", 123456789012.5}}, R"({"n":123456789012.5})"},
      {Json{{"n", 0.000001}}, R"({"n":0.000001})"},
      {Json{{"n", 0.0000001}}, R"({"n":1e-7})"},
      {Json{{"n", -2.5e-300}}, R"({"n":-2.5e-300})"},
      {Json{{"n", 1.7976931348623157e308}}, R"({"n":1.7976931348623157e+308})"},
      {Json{{"n", 9007199254740993LL}}, R"({"n":9007199254740992})"},
      {Json{{"s", "a\nb\rc\"d\\e\tf\x01g\x7fh/"}}, R"({"s":"a\nb\rc\"d\\e\tf\u0001g)"
                                                   "\x7f"
                                                   R"(h/"})"},
      {Json{{"s", "\xe2\x80\xa8 ü"}}, "{\"s\":\"\xe2\x80\xa8 \xc3\xbc\"}"},
      {Json{{"a", Json::array({1, "x", nullptr, Json::object()})}}, R"({"a":[1,"x",null,{}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto text = marl::encodeJSON(c.value);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, c.want);
    // Whatever the writer gives, the reader takes back to the same value.
    auto back = marl::decodeObject(*text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(marl::deepEqual(*back, c.value));
    auto again = marl::encodeJSON(*back);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *text);
  }
}

TEST(MarlJson, NegativeZeroAndNumbersReadBackAsDoubles) {
  auto v =
      marl::decodeObject(R"({"z":-0,"i":5,"u":18446744073709551615,"big":100000000000000000000})");
  ASSERT_TRUE(v) << v.error().message();
  for (const char* k : {"z", "i", "u", "big"}) EXPECT_TRUE((*v)[k].is_number_float()) << k;
  EXPECT_TRUE(std::signbit((*v)["z"].get<double>()));
  EXPECT_EQ((*v)["big"].get<double>(), 1e20);

  auto w = marl::decodeObject(
      R"({"s":"a-0\"-0","a":[-0,-0.5,-0e1,0],"h":123456789012345678901234567890,)"
      R"("m":-99999999999999999999})");
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ((*w)["s"], "a-0\"-0");
  EXPECT_TRUE(std::signbit((*w)["a"][0].get<double>()));
  EXPECT_EQ((*w)["a"][1].get<double>(), -0.5);
  EXPECT_TRUE(std::signbit((*w)["a"][2].get<double>()));
  EXPECT_FALSE(std::signbit((*w)["a"][3].get<double>()));
  EXPECT_EQ((*w)["h"].get<double>(), 123456789012345678901234567890.0);
  EXPECT_EQ((*w)["m"].get<double>(), -1e20);
  auto exps = marl::decodeObject(R"({"a":0e-0,"b":-1E-0,"c":2.5e+0})");
  ASSERT_TRUE(exps) << exps.error().message();
  EXPECT_EQ((*exps)["b"].get<double>(), -1.0);
  EXPECT_FALSE(marl::decodeObject(R"({"a":-01})"));
  EXPECT_FALSE(marl::decodeObject(R"({"a":1234567890123456789012x})"));
}

TEST(MarlJson, WriterRefusesWhatJsonCannotHold) {
  for (Json bad : {Json{{"n", std::nan("")}}, Json{{"n", std::numeric_limits<double>::infinity()}},
                   Json{{"a", Json::array({-std::numeric_limits<double>::infinity()})}},
                   Json{{"s", "\xff"}}, Json{{"\xc3", 1}}}) {
    EXPECT_FALSE(marl::encodeJSON(bad)) << bad.type_name();
    EXPECT_FALSE(marl::normalize(bad));
  }
}

TEST(MarlJson, ReaderTakesOneObjectOnly) {
  for (const char* bad : {"", " ", "[]", "5", "\"x\"", "null", "{", "{}x", "{} {}", "{\"a\":}",
                          "{\"a\":\"\xff\"}", "{'a':1}", "{\"a\":01}"}) {
    EXPECT_FALSE(marl::decodeObject(bad)) << bad;
  }
  for (const char* good : {"{}", " {\"b\":1, \"a\" : [ ] } ", R"({"a":"\u00e9\n","b":1E2})"}) {
    EXPECT_TRUE(marl::decodeObject(good)) << good;
  }
}

TEST(MarlJson, NormalizeTurnsNumbersIntoDoubles) {
  auto n = marl::normalize(Json{{"a", 5}, {"b", Json::array({1u, -2})}});
  ASSERT_TRUE(n);
  EXPECT_TRUE((*n)["a"].is_number_float());
  EXPECT_TRUE((*n)["b"][0].is_number_float());
  auto scalar = marl::normalize(Json(3));
  ASSERT_TRUE(scalar);
  EXPECT_TRUE(scalar->is_number_float());
  EXPECT_EQ(*scalar, Json(3.0));
}

struct Rec {
  std::string name;
  int count = -1;
  std::string keep = "kept";
};
void from_json(const Json& j, Rec& r) {
  r.name = j.at("name").get<std::string>();
  r.count = j.at("count").get<int>();
  if (j.contains("keep")) r.keep = j.at("keep").get<std::string>();
}

TEST(MarlDocument, Unmarshal) {
  Rec r;
  ASSERT_TRUE(docFrom(R"({"name":"a","count":3,"extra":{"x":1}})").Unmarshal(r));
  EXPECT_EQ(r.name, "a");
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.keep, "kept");

  Rec wrong;
  EXPECT_FALSE(docFrom(R"({"name":7,"count":3})").Unmarshal(wrong));

  std::string seen;
  ASSERT_TRUE(docFrom(R"({"b":2,"a":1})").UnmarshalWith([&](std::string_view text) -> marl::Status {
    seen = text;
    return {};
  }));
  EXPECT_EQ(seen, R"({"a":1,"b":2})");
  auto failing = docFrom("{}").UnmarshalWith(
      [](std::string_view) -> marl::Status { return cartly::fail(marl::Error("reader says no")); });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message(), "reader says no");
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
  marl::Query pred = odd.MatchPredicate([](const Document& d) { return d.Get("n") != 1.0; });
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
