/*
 * Runs the app-storage database on a real temporary folder and checks both what its calls return
 * and which files they leave. A list lives in a file named by its identifier, a dot and its
 * encoded name; a queue entry is a file holding one cache and one original identifier, which
 * PopAll resolves back to lists. Several tests reopen the same root or plant files by hand, to
 * show that the index comes from the file names. Others take away permissions or limit file size,
 * to show that a failed write leaves the old data.
 */
#include "storage/appstorage/appstoragedb.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cartly {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Equal arguments give equal lists, so tests compare a whole list read back with a freshly built
// one.
List named(std::string name, std::vector<std::string> texts = {}, int64_t id = 1) {
  List l{std::move(name), "Home", {}, id};
  for (auto& t : texts) l.Items.push_back(Item{"", t, 1, false});
  return l;
}

// Drops the value and keeps the error, so that calls with different result types fit the one
// Status signature of the table in UnknownContainers.
template <class T>
Status statusOf(const Result<T>& r) {
  if (!r) return fail(r.error());
  return {};
}

// Gives each test its own empty root, so file counts and exact folder listings hold whatever other
// tests did before.
class AppStorageDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "appstoragedb-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // A folder is yielded before the iterator descends into it, so one left without any rights by
    // a test gets them back in time to be entered and then removed.
    for (auto& e : fs::recursive_directory_iterator(root_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }

  std::string rootURI() const { return "file://" + root_.string(); }
  // The URI text of a path below the database home.
  std::string uriOf(const std::string& rel) const { return rootURI() + "/cartly-db/" + rel; }
  fs::path home() const { return root_ / "cartly-db"; }

  // A failed open is recorded and comes back as null, so callers that go on to use the pointer
  // assert it first where the open itself is in question.
  std::shared_ptr<AppStorageDB> open() {
    auto db = NewAppStorageDB(rootURI(), "cartly-db");
    EXPECT_TRUE(db) << db.error().message();
    return db ? *db : nullptr;
  }

  // Directory order is unspecified, so the names are sorted by bytes; as file names start with the
  // identifier, this is identifier order for stored lists.
  std::vector<std::string> files(const std::string& dir) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(home() / dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string content(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write(const fs::path& p, const std::string& data) const {
    std::ofstream(p, std::ios::binary) << data;
  }

  // Pops with a callback that accepts each pair and returns the cache names in the order they
  // came; an empty result means there was nothing queued, or that PopAll failed, which is recorded
  // as well.
  static std::vector<std::string> drain(DB& db) {
    std::vector<std::string> seen;
    Status st = db.PopAll([&](List c, List) -> Status {
      seen.push_back(c.Name);
      return {};
    });
    EXPECT_TRUE(st) << st.error().message();
    return seen;
  }

  fs::path root_;
};

TEST_F(AppStorageDBTest, FirstOpenCreatesTheTreeAndReopenRebuildsIndexes) {
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Name(), "cartly-db");
  for (const char* dir : {"cache", "original", "queue"}) {
    EXPECT_TRUE(fs::is_directory(home() / dir)) << dir;
  }

  Result<std::string> dotted = db->Store("cache", named("a.b.c", {"x"}));
  Result<std::string> milk = db->Store("original", named("Milk"));
  ASSERT_TRUE(dotted && milk);
  EXPECT_TRUE(parseULID(*dotted));
  // The name has dots of its own, so only the first dot after the identifier separates the two;
  // splitting at the last one would read the name back as "c".
  EXPECT_THAT(files("cache"), ElementsAre(*dotted + ".a.b.c"));
  // The file holds exactly one serialisation, no trailing newline.
  EXPECT_EQ(content(home() / "cache" / (*dotted + ".a.b.c")), toJson(named("a.b.c", {"x"})));
  EXPECT_TRUE(db->Close());

  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Get("cache", "a.b.c").value(), named("a.b.c", {"x"}));
  // Getting the old identifier back proves that the index was rebuilt: with an empty index this
  // store would pick a new identifier and leave two files for one name.
  EXPECT_EQ(again->Store("cache", named("a.b.c", {"y"})).value(), *dotted);
  EXPECT_EQ(again->Store("original", named("Milk", {"z"})).value(), *milk);
  EXPECT_THAT(files("cache"), ElementsAre(*dotted + ".a.b.c"));
  EXPECT_EQ(again->Get("cache", "a.b.c")->Items[0].Text, "y");
}

TEST_F(AppStorageDBTest, OpenFailures) {
  // Opening creates the database folder but not its parents: the mkdir fails and "missing" itself
  // must not appear either.
  auto missingRoot = NewAppStorageDB(rootURI() + "/missing", "cartly-db");
  ASSERT_FALSE(missingRoot);
  EXPECT_THAT(missingRoot.error().message(),
              StartsWith("error creating DB " + rootURI() + "/missing/cartly-db: mkdir "));
  EXPECT_FALSE(fs::exists(root_ / "missing"));

  // Only the refusal matters for these two, a scheme other than file and a database name that
  // spans two path levels, so their messages are left open.
  EXPECT_FALSE(NewAppStorageDB("http://example.org/x", "cartly-db"));
  EXPECT_FALSE(NewAppStorageDB(rootURI(), "a/b"));
}

TEST_F(AppStorageDBTest, PlainFileInPlaceOfADirectory) {
  for (std::string rel : {"", "cache", "original", "queue"}) {
    // Each round starts from nothing and builds an otherwise complete tree, so the one plain file
    // is the sole reason for the failure. The empty rel puts that file where the database folder
    // itself belongs.
    fs::remove_all(home());
    if (!rel.empty()) {
      fs::create_directories(home());
      for (const char* d : {"cache", "original", "queue"}) fs::create_directory(home() / d);
      fs::remove(home() / rel);
    }
    write(rel.empty() ? home() : home() / rel, "not a directory");
    auto db = NewAppStorageDB(rootURI(), "cartly-db");
    ASSERT_FALSE(db) << rel;
    // uriOf("") would end in a slash, which the message for the database folder does not have.
    std::string uri = rel.empty() ? rootURI() + "/cartly-db" : uriOf(rel);
    EXPECT_EQ(db.error().message(), "error opening DB " + uri + ": path exists but is not a DB");
  }
}

TEST_F(AppStorageDBTest, UnreadableCollectionIsCorrupt) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ASSERT_TRUE(open());
  // The folder still exists and is still a directory; being unable to read it is enough for the
  // open to report the database as corrupt.
  fs::permissions(home() / "original", fs::perms::none);
  auto db = NewAppStorageDB(rootURI(), "cartly-db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(),
            "corrupt database; " + uriOf("original") + " should be a directory");
}

TEST_F(AppStorageDBTest, StoringANameTwiceRewritesOneFile) {
  auto db = open();
  Result<std::string> first = db->Store("cache", named("Groceries", {"milk", "eggs"}));
  Result<std::string> second = db->Store("cache", named("Groceries", {"bread"}, 7));
  Result<std::string> other = db->Store("original", named("Groceries"));
  ASSERT_TRUE(first && second && other);
  EXPECT_EQ(*first, *second);
  // Identifiers belong to a name within one collection: the same name in "original" gets another
  // one, which is why a queue entry has to carry both.
  EXPECT_NE(*first, *other);
  EXPECT_THAT(files("cache"), ElementsAre(*first + ".Groceries"));
  EXPECT_EQ(db->Get("cache", "Groceries").value(), named("Groceries", {"bread"}, 7));
}

// The queue is a folder beside the collections but holds no lists, so the list calls refuse it
// just like a made-up name. Get differs in its wording: it reports a name missing from the index,
// whether the container is unknown or merely lacks the list.
TEST_F(AppStorageDBTest, UnknownContainers) {
  auto db = open();
  struct {
    const char* what;
    std::function<Status()> call;
    std::string want;
  } cases[] = {
      {"Store queue", [&] { return statusOf(db->Store("queue", named("A"))); },
       "unknown container queue"},
      {"Store other", [&] { return statusOf(db->Store("lists", named("A"))); },
       "unknown container lists"},
      {"Get queue", [&] { return statusOf(db->Get("queue", "A")); }, "didn't find A in the index"},
      {"Get missing", [&] { return statusOf(db->Get("cache", "A")); },
       "didn't find A in the index"},
      {"Lists queue", [&] { return db->Lists("queue", [](List) {}); },
       "unable to find container queue"},
      {"Replace queue", [&] { return db->Replace("queue", {named("A")}); },
       "unknown container queue"},
      {"Drop other", [&] { return db->DropCollection("lists"); }, "unknown container lists"},
  };
  for (auto& c : cases) {
    Status st = c.call();
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().message(), c.want) << c.what;
  }
  // A refused call must fail before it touches the disk, so no file and no new folder may appear.
  for (const char* dir : {"cache", "original", "queue"}) EXPECT_TRUE(files(dir).empty()) << dir;
  EXPECT_FALSE(fs::exists(home() / "lists"));
}

TEST_F(AppStorageDBTest, QueueWritesOneEntryFilePerChange) {
  auto db = open();
  // Neither key belongs to a stored list, yet Queue accepts them; keys are resolved only when
  // popped. The quote in the second one checks that the entry is escaped as JSON.
  ASSERT_TRUE(db->Queue("C1", "O\"1"));
  std::vector<std::string> entries = files("queue");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(parseULID(entries[0]));
  EXPECT_EQ(content(home() / "queue" / entries[0]), R"({"cache":"C1","original":"O\"1"})");
}

TEST_F(AppStorageDBTest, PopAllHandsOutPairsInQueueOrderAndStopsAtAFailure) {
  auto db = open();
  std::vector<std::string> keys;
  // These names are not in alphabetical order, which would be one, three, two, so the check on
  // seen tells queue order from name order.
  for (const char* name : {"one", "two", "three"}) {
    std::string c = db->Store("cache", named(name, {"edited"})).value();
    std::string o = db->Store("original", named(name)).value();
    ASSERT_TRUE(db->Queue(c, o));
  }
  Error boom("boom");
  std::vector<std::string> seen;
  Status st = db->PopAll([&](List c, List o) -> Status {
    EXPECT_EQ(c.Name, o.Name);
    EXPECT_EQ(c.Items.size(), 1u);
    EXPECT_TRUE(o.Items.empty());
    seen.push_back(c.Name);
    if (c.Name == "two") return fail(boom);
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "callback returned error: boom");
  // The wrapping text changes the message but keeps the cause, so a caller can still recognise its
  // own error.
  EXPECT_TRUE(is(st.error(), boom));
  EXPECT_THAT(seen, ElementsAre("one", "two"));
  // Of three entries only "one" is gone: "two" stays because its callback failed, and "three" was
  // never reached. The drain below then starts again at "two".
  EXPECT_EQ(files("queue").size(), 2u);

  EXPECT_THAT(drain(*db), ElementsAre("two", "three"));
  EXPECT_TRUE(files("queue").empty());
  EXPECT_TRUE(drain(*db).empty());
}

TEST_F(AppStorageDBTest, PopAllStopsAtAnEntryThatResolvesToNothing) {
  auto db = open();
  std::string c = db->Store("cache", named("A")).value();
  std::string o = db->Store("original", named("A")).value();
  ASSERT_TRUE(db->Queue(c, o));
  // This key is a well-formed identifier that no file in the cache has, placed behind a good entry
  // and ahead of another that cannot be resolved.
  ASSERT_TRUE(db->Queue("01ARYZ6S410000000000000000", o));
  ASSERT_TRUE(db->Queue(c, ""));
  for (int round = 0; round < 2; ++round) {
    int calls = 0;
    Status st = db->PopAll([&](List, List) -> Status {
      ++calls;
      return {};
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "object 01ARYZ6S410000000000000000 not found in cache");
    // The first round pops the good entry and stops at the next; the second meets the bad entry at
    // once, so its callback never runs. The bad entry is not skipped or removed, and two files
    // remain both times.
    EXPECT_EQ(calls, round == 0 ? 1 : 0);
    EXPECT_EQ(files("queue").size(), 2u);
  }
  // An empty key resolves to nothing rather than to whichever file comes first.
  ASSERT_TRUE(db->DropCollection("queue"));
  ASSERT_TRUE(db->Queue(c, ""));
  Status st = db->PopAll([](List, List) -> Status { return {}; });
  ASSERT_FALSE(st);
  // The two spaces are right: the empty key stands between them.
  EXPECT_EQ(st.error().message(), "object  not found in original");
}

TEST_F(AppStorageDBTest, PopAllRejectsAMalformedEntry) {
  auto db = open();
  struct {
    const char* data;
    const char* cause;
  } cases[] = {
      {"", "invalid JSON"},
      {R"({"cache":"A","original")", "invalid JSON"},
      {R"(["A","B"])", "queue entry is not a JSON object"},
      {R"({"cache":1,"original":"B"})", R"(queue entry member "cache" is not a text)"},
  };
  for (const auto& c : cases) {
    // The entry is planted by hand, since Queue writes well-formed JSON. A rejected entry stays in
    // the folder, so each round overwrites the same file and the queue never holds more than one.
    write(home() / "queue" / "01ARYZ6S410000000000000000", c.data);
    Status st = db->PopAll([](List, List) -> Status { return {}; });
    ASSERT_FALSE(st) << c.data;
    EXPECT_EQ(st.error().message(),
              "error unmarshalling " + uriOf("queue/01ARYZ6S410000000000000000") + ": " + c.cause);
  }
}

TEST_F(AppStorageDBTest, PopAllCallbackMayStoreAndQueueWithoutDeadlock) {
  auto db = open();
  std::string c = db->Store("cache", named("A", {"1"})).value();
  std::string o = db->Store("original", named("A")).value();
  ASSERT_TRUE(db->Queue(c, o));
  // A non-recursive lock held across the callback and also taken by Store or Queue would hang
  // here. The callback also queues the same pair again, so a PopAll that looked for new entries as
  // it went would not end.
  Status st = db->PopAll([&](List cache, List) -> Status {
    CARTLY_RETURN_IF_ERROR(db->Store("original", cache));
    CARTLY_RETURN_IF_ERROR(db->Store("cache", named("A", {"2"})));
    return db->Queue(c, o);
  });
  ASSERT_TRUE(st) << st.error().message();
  // The entry queued while PopAll ran waits for the next call, and sees the
  // lists as they are now.
  EXPECT_EQ(files("queue").size(), 1u);
  Status next = db->PopAll([](List cache, List original) -> Status {
    EXPECT_EQ(cache.Items[0].Text, "2");
    EXPECT_EQ(original.Items[0].Text, "1");
    return {};
  });
  EXPECT_TRUE(next);
  EXPECT_TRUE(files("queue").empty());
}

TEST_F(AppStorageDBTest, ReplaceKeepsIdentifiersAndDroppedNamesFailOnRead) {
  auto db = open();
  std::string a = db->Store("cache", named("A")).value();
  std::string b = db->Store("cache", named("B")).value();
  // C comes twice and the later one wins, in a single file. A is absent from the new set, so its
  // file goes, while B keeps the identifier it had.
  ASSERT_TRUE(db->Replace("cache", {named("B", {"new"}), named("C"), named("C", {"last"})}));

  EXPECT_EQ(db->Get("cache", "B")->Items[0].Text, "new");
  EXPECT_EQ(db->Get("cache", "C")->Items[0].Text, "last");
  // Replace returns no identifiers, so storing the same content again is how the test learns the
  // one C was given.
  std::string c = db->Store("cache", named("C", {"last"})).value();
  EXPECT_THAT(files("cache"), ElementsAre(b + ".B", c + ".C"));

  // The index still knows A after its file is gone, so the error comes from opening the file
  // rather than from the lookup. That remembered entry is also why storing A again yields the old
  // identifier.
  Result<List> dropped = db->Get("cache", "A");
  ASSERT_FALSE(dropped);
  EXPECT_THAT(dropped.error().message(),
              StartsWith("error accessing URI " + uriOf("cache/" + a + ".A") + ": open "));
  EXPECT_THAT(dropped.error().message(), HasSubstr("No such file or directory"));
  EXPECT_EQ(db->Store("cache", named("A")).value(), a);
  EXPECT_TRUE(db->Get("cache", "A"));
}

TEST_F(AppStorageDBTest, ListsReadsEveryFileInIdentifierOrder) {
  auto db = open();
  // Stored in an order that differs from the alphabet, so the expected sequence can only come from
  // the identifiers, which sort by when they were made.
  for (const char* name : {"zeta", "alpha", "mid"}) ASSERT_TRUE(db->Store("original", named(name)));
  std::vector<std::string> names;
  ASSERT_TRUE(db->Lists("original", [&](List l) {
    names.push_back(l.Name);
    // The callback's list is its own copy; the Get below confirms that the change did not reach
    // the stored one.
    l.Items.push_back(Item{"", "changed", 1, false});
  }));
  EXPECT_THAT(names, ElementsAre("zeta", "alpha", "mid"));
  EXPECT_TRUE(db->Get("original", "zeta")->Items.empty());

  // A stray file without "." is not indexed, but Lists reads it.
  write(home() / "original" / "README", "hello");
  // The file was added behind the back of the open database, and even a fresh open leaves it out
  // of the index because its name has no dot.
  auto reopened = open();
  EXPECT_FALSE(reopened->Get("original", "README"));
  names.clear();
  Status st = reopened->Lists("original", [&](List l) { names.push_back(l.Name); });
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(),
              StartsWith("error unmarshalling " + uriOf("original/README") + ": "));
  EXPECT_EQ(names.size(), 3u);  // the files before it in byte order went through

  // With valid content the same file is read without another open, since Lists goes through the
  // folder and not the index: three stored lists and the stray make four.
  write(home() / "original" / "README", toJson(named("stray")));
  names.clear();
  ASSERT_TRUE(reopened->Lists("original", [&](List l) { names.push_back(l.Name); }));
  EXPECT_EQ(names.size(), 4u);
}

TEST_F(AppStorageDBTest, DropCollectionEmptiesQueueAndCollections) {
  auto db = open();
  std::string c = db->Store("cache", named("A")).value();
  // The same pair queued twice makes two entries. The key is not in "original", so popping either
  // would fail, and the clean drain below shows that both are really gone.
  ASSERT_TRUE(db->Queue(c, c));
  ASSERT_TRUE(db->Queue(c, c));
  ASSERT_TRUE(db->DropCollection("queue"));
  EXPECT_TRUE(files("queue").empty());
  EXPECT_TRUE(drain(*db).empty());
  ASSERT_TRUE(db->DropCollection("cache"));
  EXPECT_TRUE(files("cache").empty());
}

TEST(ListNameEncoding, RoundTripsAndLeavesPlainNamesAlone) {
  struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"Groceries", "Groceries"},
      {"a.b c", "a.b c"},
      {"Aldi/Lidl", "Aldi%2FLidl"},
      {"50% off", "50%25 off"},
      {"a%2Fb", "a%252Fb"},
      {std::string("nul\0byte", 8), "nul%00byte"},
      {"//", "%2F%2F"},
      {"", ""},
  };
  // The percent sign has to be escaped along with the slash and the zero byte, or names would
  // collide: "a%2Fb" becomes "a%252Fb", which decodes once to "a%2Fb" and not to "a/b".
  for (const auto& c : cases) {
    EXPECT_EQ(encodeListName(c.name), c.file) << c.name;
    EXPECT_EQ(decodeListName(c.file), c.name) << c.file;
  }
  // Stored names without a valid escape read as they stand.
  for (const char* raw : {"50% off", "100%", "%zz", "%2", "%41", "a%%b"}) {
    EXPECT_EQ(decodeListName(raw), raw);
  }
  // The encoder writes capital digits, but lower-case ones are understood when reading.
  EXPECT_EQ(decodeListName("a%2fb"), "a/b");
}

TEST_F(AppStorageDBTest, NamesThatAreNotFileNamesRoundTripThroughReopen) {
  // The explicit length keeps the zero byte and what follows it; built from a plain C string, the
  // name would end at "x".
  std::vector<std::string> names = {"Aldi/Lidl", "50% off", "a%2Fb", std::string("x\0y", 3),
                                    "../escape", "plain"};
  std::map<std::string, std::string> ids;
  {
    auto db = open();
    for (auto& n : names) ids[n] = db->Store("cache", named(n, {"item"})).value();
  }
  EXPECT_THAT(files("cache"), ::testing::Contains(ids["Aldi/Lidl"] + ".Aldi%2FLidl"));
  EXPECT_THAT(files("cache"), ::testing::Contains(ids["plain"] + ".plain"));
  // The first dot is the separator and the next two belong to the name. With its slash encoded,
  // the name is a single file inside the cache and cannot climb out of it.
  EXPECT_THAT(files("cache"), ::testing::Contains(ids["../escape"] + "...%2Fescape"));
  EXPECT_EQ(files("cache").size(), names.size());
  EXPECT_TRUE(fs::is_empty(home() / "original"));

  auto db = open();
  for (auto& n : names) {
    EXPECT_EQ(db->Get("cache", n).value(), named(n, {"item"})) << n;
    // Storing by the plain name must find the entry that the reopen decoded from the file name;
    // otherwise the count below would grow past six.
    EXPECT_EQ(db->Store("cache", named(n)).value(), ids[n]) << n;
  }
  EXPECT_EQ(files("cache").size(), names.size());
  ASSERT_TRUE(db->Replace("original", {named("Aldi/Lidl")}));
  EXPECT_EQ(db->Get("original", "Aldi/Lidl")->Name, "Aldi/Lidl");
}

TEST_F(AppStorageDBTest, FileWithAnUnescapedPercentKeepsItsFile) {
  ASSERT_TRUE(open());
  const std::string file = "01ARYZ6S410000000000000000.50% off";
  // Encoding this name today gives "50%25 off", so the planted file is not one that Store would
  // create. The index must remember the file as found, or the store below would add a second one
  // for the same list.
  write(home() / "cache" / file, toJson(named("50% off")));
  auto db = open();
  EXPECT_EQ(db->Get("cache", "50% off")->Name, "50% off");
  EXPECT_EQ(db->Store("cache", named("50% off", {"more"})).value(), "01ARYZ6S410000000000000000");
  EXPECT_THAT(files("cache"), ElementsAre(file));
  EXPECT_EQ(db->Get("cache", "50% off")->Items.size(), 1u);
}

TEST_F(AppStorageDBTest, WritesGoThroughATemporaryOutsideTheCollections) {
  auto db = open();
  std::string id = db->Store("cache", named("A", {"kept"})).value();
  ASSERT_TRUE(db->Queue(id, id));
  // Only the three directories: no temporary is left behind.
  std::vector<std::string> homeEntries;
  // Both Store and Queue have written by now, so the listing covers the temporaries of either.
  for (auto& e : fs::directory_iterator(home())) homeEntries.push_back(e.path().filename());
  std::sort(homeEntries.begin(), homeEntries.end());
  EXPECT_THAT(homeEntries, ElementsAre("cache", "original", "queue"));
}

TEST_F(AppStorageDBTest, AFailedWriteLeavesTheOldFileWhole) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  auto db = open();
  std::string id = db->Store("cache", named("A", {"kept"})).value();
  ASSERT_TRUE(db->Queue(id, id));
  // With no temporary possible, a store fails and leaves the old file whole.
  fs::permissions(home(), fs::perms::owner_write, fs::perm_options::remove);
  // The cache folder itself is still writable, so this failure shows that the temporary is made in
  // the database folder. The error nevertheless names the target file, which is what the caller
  // asked for.
  Result<std::string> failed = db->Store("cache", named("A", {"lost"}));
  Status queued = db->Queue(id, id);
  // The right is given back before the first assertion, so the checks below run against a normal
  // folder even though both calls failed.
  fs::permissions(home(), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(),
              StartsWith("error opening URI " + uriOf("cache/" + id + ".A") + ": open "));
  EXPECT_THAT(failed.error().message(), HasSubstr("Permission denied"));
  EXPECT_FALSE(queued);
  EXPECT_EQ(db->Get("cache", "A")->Items[0].Text, "kept");
  EXPECT_EQ(files("queue").size(), 1u);
}

TEST_F(AppStorageDBTest, AShortWriteLeavesTheOldFileWhole) {
  auto db = open();
  std::string id = db->Store("cache", named("A", {"kept"})).value();
  std::string before = content(home() / "cache" / (id + ".A"));
  List big = named("A", std::vector<std::string>(50, "a long item text"));
  // Fifty texts of 16 bytes are 800 bytes before any JSON around them, well past the limit set
  // below.
  ASSERT_GT(toJson(big).size(), 200u);

  // Files may grow to 200 bytes only; the write past that fails.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Passing the size limit raises SIGXFSZ, which would end the test process by default; once it is
  // ignored, the write returns an error instead.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered: the hard one stays, so the old value can be restored without
  // privileges. The limit holds for the whole process, hence the restore right after the one
  // store.
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Result<std::string> failed = db->Store("cache", big);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(),
              StartsWith(fmt::format("expected to write {} bytes to {}; wrote 200: write ",
                                     toJson(big).size(), uriOf("cache/" + id + ".A"))));
  // The 200 bytes that did get written went to the temporary, so the target must be the same byte
  // for byte.
  EXPECT_EQ(content(home() / "cache" / (id + ".A")), before);
  EXPECT_THAT(files("cache"), ElementsAre(id + ".A"));
  std::vector<std::string> homeEntries;
  for (auto& e : fs::directory_iterator(home())) homeEntries.push_back(e.path().filename());
  EXPECT_EQ(homeEntries.size(), 3u);  // the temporary is gone
}

TEST_F(AppStorageDBTest, OpenRemovesLeftoverTemporaries) {
  ASSERT_TRUE(open());
  // One leftover is cut off in the middle of its JSON and the other is empty, so removal cannot
  // depend on the content. The unrelated "notes" must survive, which limits the clean-up to the
  // names of temporaries.
  write(home() / ".tmp-99-1", "{\"name\":\"half");
  write(home() / ".tmp-99-2", "");
  write(home() / "notes", "kept");
  ASSERT_TRUE(open());
  EXPECT_FALSE(fs::exists(home() / ".tmp-99-1"));
  EXPECT_FALSE(fs::exists(home() / ".tmp-99-2"));
  EXPECT_TRUE(fs::exists(home() / "notes"));
}

}  // namespace
}  // namespace cartly
