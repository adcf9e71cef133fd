// marl's collection files: the bytes a change writes, what Open reads from a
// directory, and the record length limit, against real files in a temporary
// directory.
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

// Compares the bytes that marl's changes leave in a collection file, and checks which planted
// files it accepts when it opens a directory. A test either opens the empty directory and writes
// through db_, or plants files first and then calls open, which reads them. Reopening after a
// change shows whether the disk alone yields the same state. The fixture's expectIndexMatchesFile
// scans the file again and compares the offsets and lengths it finds with the engine's index.
TEST_F(MarlStorage, InsertWritesTheExactRecordsAndIndexesThem) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->createCollection("queue"));
  // Creating the collection already creates its file, with no bytes in it.
  EXPECT_EQ(readFile(path("queue.coll")), "");
  EXPECT_EQ(modeOf(path("queue.coll")), 0600);  // for its user alone

  std::vector<Document> docs{
      Document(Json::parse(R"({"zeta":1,"alpha":{"b":[1,2.5,"x"],"a":null},"s":"line\nbreak"})")),
      Document(Json::parse(R"({"n":-3,"big":1e20,"tiny":1e-7,"ok":true})")),
      Document(Json::parse(R"({})")),
  };
  ASSERT_TRUE(db_->insert("queue", docs));
  // Members are written in byte order at every level, which puts "_id" first since '_' sorts
  // before lowercase letters. The line break inside "s" stays escaped, so a record remains one
  // line. 1e20 is written out in digits, while 1e-7 keeps its exponent.
  std::string want = R"({"_id":")" + docs[0].objectId() +
                     R"(","alpha":{"a":null,"b":[1,2.5,"x"]},"s":"line\nbreak","zeta":1})"
                     "\n" +
                     R"({"_id":")" + docs[1].objectId() +
                     R"(","big":100000000000000000000,"n":-3,"ok":true,"tiny":1e-7})"
                     "\n" +
                     R"({"_id":")" + docs[2].objectId() +
                     R"("})"
                     "\n";
  EXPECT_EQ(readFile(path("queue.coll")), want);
  EXPECT_EQ(modeOf(path("queue.coll")), 0600);

  auto index = engine().indexOf("queue");
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 3u);
  // A pointer is the record's offset and its length without the LF. The first record starts at 0,
  // and the position of the first LF is its length.
  EXPECT_EQ(index->at(docs[0].objectId()),
            (marl::DocPointer{0, static_cast<uint32_t>(want.find('\n'))}));
  expectIndexMatchesFile("queue", "queue.coll");

  // A rewrite writes the same bytes again, and a reopened index agrees.
  ASSERT_TRUE(db_->query("queue").update(Json::object()));
  // Updating with an empty object changes no member, so any difference in the bytes would come
  // from the rewrite itself.
  EXPECT_EQ(readFile(path("queue.coll")), want);
  ASSERT_TRUE(open());
  expectIndexMatchesFile("queue", "queue.coll");
  // The rewrite must leave no other file behind in the directory.
  EXPECT_EQ(names(dir_), std::vector<std::string>{"queue.coll"});
}

TEST_F(MarlStorage, OpenReadsWhatTheDirectoryHolds) {
  // With the one-letter id, the record takes 18 bytes around the x's: 10 up to the id's closing
  // quote, 6 for the start of "s" and 2 to close. 65517 x's thus give 65535 bytes.
  std::string longLine = record("L", R"(,"s":")" + std::string(65535 - 18, 'x') + "\"");
  ASSERT_EQ(longLine.size(), 65535u);
  std::string tooLong = record("L", R"(,"s":")" + std::string(65536 - 18, 'x') + "\"");
  // The rows show that just the final ".coll" is dropped from a name, and that the limit of 65535
  // bytes excludes the LF. An empty line, a value that isn't an object or a subdirectory fails the
  // whole open. A name with digits after ".coll" is passed over as a leftover, even when its
  // record is complete.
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
    // A fresh directory per row keeps files of the previous row out. That row's database, if it
    // opened, is closed inside open() below.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (auto& [name, bytes] : c.files) writeFile(path(name), bytes);
    if (c.subdir) fs::create_directory(path("sub"));
    marl::Status st = open();
    ASSERT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().message());
    // After a failed open db_ is empty, so the queries below must not be reached.
    if (!c.ok) {
      continue;
    }
    for (auto& [coll, want] : c.want) {
      EXPECT_EQ(*db_->hasCollection(coll), true) << coll;
      EXPECT_EQ(ids(coll), want) << coll;
      for (auto& id : want) {
        // The ids were checked by listing the collection; this looks up the same documents one at
        // a time by id.
        auto doc = db_->query(coll).findById(id);
        ASSERT_TRUE(doc && *doc) << id;
        EXPECT_EQ((*doc)->objectId(), id);
      }
    }
    for (auto& name : names(dir_)) {
      // The two searched texts match the planted "c.coll123" and "c.coll4294967295" but not
      // "c.coll", so opening must have deleted the leftovers.
      EXPECT_EQ(name.find(".coll1"), std::string::npos) << "temporary left: " << name;
      EXPECT_EQ(name.find(".coll4"), std::string::npos) << "temporary left: " << name;
    }
  }
}

TEST_F(MarlStorage, LineTooLongErrorNamesTheLimit) {
  // The line is valid JSON, an empty object after blanks, so its length of 70002 bytes is the one
  // reason to refuse it.
  writeFile(path("c.coll"), std::string(70000, ' ') + "{}\n");
  marl::Status st = open();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("65535"), std::string::npos) << st.error().message();
}

TEST_F(MarlStorage, AFileWithoutExtensionKeepsItsName) {
  writeFile(path("notes"), record("1") + "\n" + record("2") + "\n");
  ASSERT_TRUE(open());
  // Deleting rewrites the file, and the rewrite has to go back to "notes" rather than to
  // "notes.coll".
  ASSERT_TRUE(db_->query("notes").deleteById("1"));
  EXPECT_EQ(readFile(path("notes")), record("2") + "\n");
  // The rewritten file is private to its user, whatever mode the planted one had.
  EXPECT_EQ(modeOf(path("notes")), 0600);
  EXPECT_EQ(names(dir_), std::vector<std::string>{"notes"});
}

TEST_F(MarlStorage, DuplicateIdsAndOddIds) {
  // Four records: two share the id "d", one has a number as its id and one has none. All are
  // accepted on open.
  writeFile(path("c.coll"), record("d", R"(,"v":1)") + "\n" + record("d", R"(,"v":2)") + "\n" +
                                R"({"_id":5,"v":3})"
                                "\n"
                                R"({"v":4})"
                                "\n");
  ASSERT_TRUE(open());
  auto d = db_->query("c").findById("d");
  ASSERT_TRUE(d && *d);
  // Of two records with the same id, the later one is found.
  EXPECT_EQ((*d)->get("v"), 2.0);
  // The count goes by records, not by distinct ids, so both "d" records are included.
  EXPECT_EQ(*db_->query("c").count(), 4u);
  auto unnamed = db_->query("c").findById("");  // the last record without a string id
  ASSERT_TRUE(unnamed && *unnamed);
  EXPECT_EQ((*unnamed)->get("v"), 4.0);
  expectIndexMatchesFile("c", "c.coll");
}

TEST_F(MarlStorage, RecordLengthLimitOnWrite) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(db_->createCollection("c"));
  // {"_id":"<36>","s":"<n>"} is 53 + n bytes.
  Document fits(Json{{"s", std::string(65535 - 53, 'y')}});
  ASSERT_TRUE(db_->insertOne("c", fits));
  std::string before = readFile(path("c.coll"));
  // 65535 bytes of record plus the LF, which the limit does not count.
  EXPECT_EQ(before.size(), 65536u);

  // One byte more than the document above, giving a record of 65536 bytes.
  Document over(Json{{"s", std::string(65536 - 53, 'y')}});
  auto refused = db_->insertOne("c", over);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("65535"), std::string::npos);
  // The refusal comes without a trace in the file: the earlier record is intact and nothing was
  // appended.
  EXPECT_EQ(readFile(path("c.coll")), before);

  ASSERT_TRUE(open());  // what was written can always be read again
  auto back = db_->query("c").findById(fits.objectId());
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->get("s").get<std::string>().size(), 65535u - 53);
}

TEST_F(MarlStorage, OpenCreatesOneDirectoryLevel) {
  std::string nested = dir_ + "/db";
  // Just the last part of the path is missing here, and open creates it.
  auto db = marl::open(nested);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_TRUE(fs::is_directory(nested));
  // This database is local to the test and not held in db_, so TearDown would not close it.
  ASSERT_TRUE(db->close());
  // Both "x" and "x/y" are missing, and open does not create parents.
  EXPECT_FALSE(marl::open(dir_ + "/x/y"));
  writeFile(dir_ + "/plain", "");
  EXPECT_FALSE(marl::open(dir_ + "/plain"));
}

}  // namespace
}  // namespace marltest
