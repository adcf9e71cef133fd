// marl's collection files and storage engine, against real files in a
// temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marl/db.h"
#include "storage_impl.h"
#include "testfiles.h"

namespace {

namespace fs = std::filesystem;
using marl::Document;
using marl::Json;

using testfiles::readFile;
using testfiles::writeFile;

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

std::string record(const std::string& id, const std::string& rest = "") {
  return R"({"_id":")" + id + "\"" + rest + "}";
}

class MarlStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/marl-storage-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (db_) (void)db_->Close();
    fs::remove_all(dir_);
  }

  // Opens (or reopens) the database in dir_.
  marl::Status open() {
    if (db_) {
      (void)db_->Close();
      db_.reset();
    }
    auto db = marl::Open(dir_);
    if (!db) return cartly::fail(db.error());
    db_.emplace(std::move(*db));
    return {};
  }
  marl::storageImpl& engine() { return static_cast<marl::storageImpl&>(db_->engine()); }
  std::string path(const std::string& name) { return dir_ + "/" + name; }

  std::vector<std::string> ids(const std::string& coll) {
    std::vector<std::string> out;
    auto docs = db_->Query(coll).FindAll();
    EXPECT_TRUE(docs) << docs.error().message();
    if (docs) {
      for (auto& d : *docs) out.push_back(d.ObjectId());
    }
    return out;
  }

  // Every index entry designates a record carrying that id, and the index
  // holds the last record of every id in the file.
  void expectIndexMatchesFile(const std::string& coll, const std::string& file) {
    auto index = engine().indexOf(coll);
    ASSERT_TRUE(index);
    std::string bytes = readFile(path(file));
    marl::docIndex want;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
      std::size_t lf = bytes.find('\n', offset);
      if (lf == std::string::npos) lf = bytes.size();
      auto doc = marl::decodeObject(bytes.substr(offset, lf - offset));
      ASSERT_TRUE(doc);
      want[Document(*doc).ObjectId()] = {offset, static_cast<uint32_t>(lf - offset)};
      offset = lf + 1;
    }
    EXPECT_EQ(*index, want);
  }

  std::string dir_;
  std::optional<marl::DB> db_;
};

TEST_F(MarlStorage, InsertWritesTheExactRecordsAndIndexesThem) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->CreateCollection("queue"));
  EXPECT_EQ(readFile(path("queue.coll")), "");
  EXPECT_EQ(modeOf(path("queue.coll")), 0666 & ~currentUmask());

  std::vector<Document> docs{
      Document(Json::parse(R"({"zeta":1,"alpha":{"b":[1,2.5,"x"],"a":null},"s":"line\nbreak"})")),
      Document(Json::parse(R"({"n":-3,"big":1e20,"tiny":1e-7,"ok":true})")),
      Document(Json::parse(R"({})")),
  };
  ASSERT_TRUE(db_->Insert("queue", docs));
  std::string want = R"({"_id":")" + docs[0].ObjectId() +
                     R"(","alpha":{"a":null,"b":[1,2.5,"x"]},"s":"line\nbreak","zeta":1})"
                     "\n" +
                     R"({"_id":")" + docs[1].ObjectId() +
                     R"(","big":100000000000000000000,"n":-3,"ok":true,"tiny":1e-7})"
                     "\n" +
                     R"({"_id":")" + docs[2].ObjectId() +
                     R"("})"
                     "\n";
  EXPECT_EQ(readFile(path("queue.coll")), want);
  EXPECT_EQ(modeOf(path("queue.coll")), 0600);

  auto index = engine().indexOf("queue");
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 3u);
  EXPECT_EQ(index->at(docs[0].ObjectId()),
            (marl::docPointer{0, static_cast<uint32_t>(want.find('\n'))}));
  expectIndexMatchesFile("queue", "queue.coll");

  // A rewrite writes the same bytes again, and a reopened index agrees.
  ASSERT_TRUE(db_->Query("queue").Update(Json::object()));
  EXPECT_EQ(readFile(path("queue.coll")), want);
  ASSERT_TRUE(open());
  expectIndexMatchesFile("queue", "queue.coll");
  EXPECT_EQ(names(dir_), std::vector<std::string>{"queue.coll"});
}

TEST_F(MarlStorage, OpenReadsWhatTheDirectoryHolds) {
  std::string longLine = record("L", R"(,"s":")" + std::string(65535 - 18, 'x') + "\"");
  ASSERT_EQ(longLine.size(), 65535u);
  std::string tooLong = record("L", R"(,"s":")" + std::string(65536 - 18, 'x') + "\"");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    bool subdir;
    bool ok;
    std::vector<std::pair<std::string, std::vector<std::string>>> want;  // collection, ids
  } cases[] = {
      {"empty directory", {}, false, true, {}},
      {"extension dropped",
       {{"a.b.coll", record("1") + "\n"}, {"notes", record("2") + "\n"}},
       false,
       true,
       {{"a.b", {"1"}}, {"notes", {"2"}}}},
      {"last line without LF",
       {{"c.coll", record("1") + "\n" + record("2")}},
       false,
       true,
       {{"c", {"1", "2"}}}},
      {"any object form",
       {{"c.coll", " { \"x\" : 1 , \"_id\":\"1\" }\r\n"}},
       false,
       true,
       {{"c", {"1"}}}},
      {"line of 65535 bytes",
       {{"c.coll", longLine + "\n" + record("2") + "\n"}},
       false,
       true,
       {{"c", {"L", "2"}}}},
      {"line of 65535 bytes at the end", {{"c.coll", longLine}}, false, true, {{"c", {"L"}}}},
      {"line of 65536 bytes", {{"c.coll", tooLong + "\n"}}, false, false, {}},
      {"line of 65536 bytes at the end", {{"c.coll", tooLong}}, false, false, {}},
      {"empty line", {{"c.coll", record("1") + "\n\n" + record("2") + "\n"}}, false, false, {}},
      {"empty line at the start", {{"c.coll", "\n" + record("1") + "\n"}}, false, false, {}},
      {"not an object", {{"c.coll", "[1]\n"}}, false, false, {}},
      {"broken JSON", {{"c.coll", "{\"_id\":\"1\"\n"}}, false, false, {}},
      {"subdirectory", {}, true, false, {}},
      {"leftover temporaries",
       {{"c.coll", record("1") + "\n"},
        {"c.coll123", "partial{"},
        {"c.coll4294967295", record("9") + "\n"}},
       false,
       true,
       {{"c", {"1"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (auto& [name, bytes] : c.files) writeFile(path(name), bytes);
    if (c.subdir) fs::create_directory(path("sub"));
    marl::Status st = open();
    ASSERT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().message());
    if (!c.ok) {
      continue;
    }
    for (auto& [coll, want] : c.want) {
      EXPECT_EQ(*db_->HasCollection(coll), true) << coll;
      EXPECT_EQ(ids(coll), want) << coll;
      for (auto& id : want) {
        auto doc = db_->Query(coll).FindById(id);
        ASSERT_TRUE(doc && *doc) << id;
        EXPECT_EQ((*doc)->ObjectId(), id);
      }
    }
    for (auto& name : names(dir_)) {
      EXPECT_EQ(name.find(".coll1"), std::string::npos) << "temporary left: " << name;
      EXPECT_EQ(name.find(".coll4"), std::string::npos) << "temporary left: " << name;
    }
  }
}

TEST_F(MarlStorage, LineTooLongErrorNamesTheLimit) {
  writeFile(path("c.coll"), std::string(70000, ' ') + "{}\n");
  marl::Status st = open();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("65535"), std::string::npos) << st.error().message();
}

TEST_F(MarlStorage, AFileWithoutExtensionKeepsItsName) {
  writeFile(path("notes"), record("1") + "\n" + record("2") + "\n");
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->Query("notes").DeleteById("1"));
  EXPECT_EQ(readFile(path("notes")), record("2") + "\n");
  EXPECT_EQ(modeOf(path("notes")), 0600);
  EXPECT_EQ(names(dir_), std::vector<std::string>{"notes"});
}

TEST_F(MarlStorage, DuplicateIdsAndOddIds) {
  writeFile(path("c.coll"), record("d", R"(,"v":1)") + "\n" + record("d", R"(,"v":2)") + "\n" +
                                R"({"_id":5,"v":3})"
                                "\n"
                                R"({"v":4})"
                                "\n");
  ASSERT_TRUE(open());
  auto d = db_->Query("c").FindById("d");
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((*d)->Get("v"), 2.0);
  EXPECT_EQ(*db_->Query("c").Count(), 4u);
  auto unnamed = db_->Query("c").FindById("");  // the last record without a string id
  ASSERT_TRUE(unnamed && *unnamed);
  EXPECT_EQ((*unnamed)->Get("v"), 4.0);
  expectIndexMatchesFile("c", "c.coll");
}

TEST_F(MarlStorage, RecordLengthLimitOnWrite) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->CreateCollection("c"));
  // {"_id":"<36>","s":"<n>"} is 53 + n bytes.
  Document fits(Json{{"s", std::string(65535 - 53, 'y')}});
  ASSERT_TRUE(db_->InsertOne("c", fits));
  std::string before = readFile(path("c.coll"));
  EXPECT_EQ(before.size(), 65536u);

  Document over(Json{{"s", std::string(65536 - 53, 'y')}});
  auto refused = db_->InsertOne("c", over);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("65535"), std::string::npos);
  EXPECT_EQ(readFile(path("c.coll")), before);

  ASSERT_TRUE(open());  // what was written can always be read again
  auto back = db_->Query("c").FindById(fits.ObjectId());
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->Get("s").get<std::string>().size(), 65535u - 53);
}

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

TEST_F(MarlStorage, OpenCreatesOneDirectoryLevel) {
  std::string nested = dir_ + "/db";
  auto db = marl::Open(nested);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_TRUE(fs::is_directory(nested));
  ASSERT_TRUE(db->Close());
  EXPECT_FALSE(marl::Open(dir_ + "/x/y"));
  writeFile(dir_ + "/plain", "");
  EXPECT_FALSE(marl::Open(dir_ + "/plain"));
}

}  // namespace
