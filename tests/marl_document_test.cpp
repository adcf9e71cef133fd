// Documents and the JSON codec of marl: dotted paths, copies, object ids,
// the writer's bytes, the reader's numbers, and unmarshal.
#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "marl/document.h"

namespace {

using marl::Document;
using marl::Json;

// Checks documents and the JSON functions beneath them, mostly with tables of small inputs.
// docFrom parses text directly, so whole numbers stay integers in the document, while decodeObject
// and normalize turn numbers into doubles. That is why the tests compare by value in most places
// and ask for the number type separately where it matters. What the writer produces is read back
// and written again, so reader and writer have to agree with each other as well as with the
// expected bytes.
Document docFrom(const char* text) {
  return Document(Json::parse(text));
}

TEST(MarlDocument, PathLookupAndSet) {
  // A null wantFields skips the check of the whole document. A null setPath leaves the document as
  // parsed, so those rows test lookup alone.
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
    // set creates the objects a path lacks and replaces a value in its way that is not an object:
    // "a.b" on {"a":"x"} gives {"a":{"b":1}}. Empty parts count as names, so "a..b" goes through a
    // member named "".
    if (c.setPath) d.set(c.setPath, c.setValue);
    EXPECT_EQ(d.get(c.path), c.want);
    // get gives null both for a missing member and for one that holds null, so only has tells them
    // apart. Paths don't lead into arrays either: "a.0.b" finds nothing.
    EXPECT_EQ(d.has(c.path), c.has);
    if (c.wantFields) {
      EXPECT_EQ(d.fields(), Json::parse(c.wantFields));
    }
  }
}

TEST(MarlDocument, CopyIsDeepAndObjectIdIsTheStringId) {
  Document src = docFrom(R"({"a":{"b":1,"c":{"d":[1,2]}},"_id":"x"})");
  Document copy = src.copy();
  copy.set("a.b", 2);
  // This replaces a whole array inside the copy; a copy that shared nested values would change src
  // too.
  copy.set("a.c.d", "changed");
  EXPECT_EQ(src.get("a.b"), 1);
  EXPECT_EQ(src.get("a.c.d"), Json::parse("[1,2]"));
  EXPECT_EQ(copy.get("a.b"), 2);

  EXPECT_EQ(src.objectId(), "x");
  EXPECT_EQ(marl::newDocument().objectId(), "");
  // An _id that is not a string counts as no id.
  EXPECT_EQ(docFrom(R"({"_id":5})").objectId(), "");
}

TEST(MarlDocument, NewObjectIdsAreDistinctVersion4Uuids) {
  // The third group must start with the version digit 4 and the fourth with 8, 9, a or b, the
  // variant digits.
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
  // Members are sorted by bytes, so "Z" comes before "_", then "z", then "é". Numbers are written
  // as doubles: 2^53 + 1 comes out as 9007199254740992. Exponents start at 1e21 and are used below
  // 0.000001, and negative zero keeps its sign.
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
    auto text = marl::encodeJson(c.value);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, c.want);
    // Whatever the writer gives, the reader takes back to the same value.
    auto back = marl::decodeObject(*text);
    ASSERT_TRUE(back) << back.error().message();
    // Some values went in as integers and come back as doubles, so this has to be a comparison by
    // value.
    EXPECT_TRUE(marl::deepEqual(*back, c.value));
    auto again = marl::encodeJson(*back);
    ASSERT_TRUE(again);
    // Writing the result again must give the same bytes, or stored records would change by merely
    // being read and written.
    EXPECT_EQ(*again, *text);
  }
}

TEST(MarlJson, NegativeZeroAndNumbersReadBackAsDoubles) {
  auto v =
      marl::decodeObject(R"({"z":-0,"i":5,"u":18446744073709551615,"big":100000000000000000000})");
  ASSERT_TRUE(v) << v.error().message();
  // The numbers cover a plain integer, the largest unsigned 64-bit value and one beyond it; each
  // has to arrive as a double.
  for (const char* k : {"z", "i", "u", "big"}) EXPECT_TRUE((*v)[k].is_number_float()) << k;
  // -0.0 equals 0.0 in a comparison, so only the sign bit shows whether the minus was kept.
  EXPECT_TRUE(std::signbit((*v)["z"].get<double>()));
  EXPECT_EQ((*v)["big"].get<double>(), 1e20);

  auto w = marl::decodeObject(
      R"({"s":"a-0\"-0","a":[-0,-0.5,-0e1,0],"h":123456789012345678901234567890,)"
      R"("m":-99999999999999999999})");
  ASSERT_TRUE(w) << w.error().message();
  // The "-0" inside this string, one of them right after an escaped quote, is text and must stay
  // unchanged while the numbers beside it become negative zeros.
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
  // A long run of digits does not excuse what follows it: the stray x still makes the input
  // invalid.
  EXPECT_FALSE(marl::decodeObject(R"({"a":1234567890123456789012x})"));
}

TEST(MarlJson, WriterRefusesWhatJsonCannotHold) {
  // The last two values hold invalid UTF-8, once in a string and once in a member name, where \xc3
  // lacks its second byte.
  for (Json bad : {Json{{"n", std::nan("")}}, Json{{"n", std::numeric_limits<double>::infinity()}},
                   Json{{"a", Json::array({-std::numeric_limits<double>::infinity()})}},
                   Json{{"s", "\xff"}}, Json{{"\xc3", 1}}}) {
    EXPECT_FALSE(marl::encodeJson(bad)) << bad.type_name();
    EXPECT_FALSE(marl::normalize(bad));
  }
}

TEST(MarlJson, ReaderTakesOneObjectOnly) {
  // The text must be exactly one object. White space around it is accepted, as the good cases
  // show, but not a second value or other trailing text.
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
  // normalize also takes a bare number, which decodeObject would refuse.
  auto scalar = marl::normalize(Json(3));
  ASSERT_TRUE(scalar);
  // Json(3) and Json(3.0) compare equal, so the type has to be asked for explicitly.
  EXPECT_TRUE(scalar->is_number_float());
  EXPECT_EQ(*scalar, Json(3.0));
}

// The defaults show what the reader left alone: keep stays "kept" when the document has no such
// member.
struct Rec {
  std::string name;
  int count = -1;
  std::string keep = "kept";
};
// The JSON library finds this function by its argument types. at() throws for a missing member and
// get() for one of the wrong type.
void from_json(const Json& j, Rec& r) {
  r.name = j.at("name").get<std::string>();
  r.count = j.at("count").get<int>();
  if (j.contains("keep")) r.keep = j.at("keep").get<std::string>();
}

TEST(MarlDocument, unmarshal) {
  Rec r;
  ASSERT_TRUE(docFrom(R"({"name":"a","count":3,"extra":{"x":1}})").unmarshal(r));
  EXPECT_EQ(r.name, "a");
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.keep, "kept");

  Rec wrong;
  // The name is a number, so from_json throws; unmarshal has to return that as a failed result and
  // not let the exception through.
  EXPECT_FALSE(docFrom(R"({"name":7,"count":3})").unmarshal(wrong));

  std::string seen;
  ASSERT_TRUE(docFrom(R"({"b":2,"a":1})").unmarshalWith([&](std::string_view text) -> marl::Status {
    // The view is copied into a string because it is compared after the call has ended.
    seen = text;
    return {};
  }));
  EXPECT_EQ(seen, R"({"a":1,"b":2})");
  auto failing = docFrom("{}").unmarshalWith(
      [](std::string_view) -> marl::Status { return cartly::fail(marl::Error("reader says no")); });
  ASSERT_FALSE(failing);
  // The callback's error comes back with its message unchanged, without a prefix.
  EXPECT_EQ(failing.error().message(), "reader says no");
}

}  // namespace
