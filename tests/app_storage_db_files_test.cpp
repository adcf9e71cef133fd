// The app-storage database's files: opening and reopening the tree, the file
// names of lists, and writes that fail part-way.
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_storage_db_fixture.h"

namespace cartly::testing_app_storage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The ids returned before the close are compared with those the second database gives, which shows
// that it found the lists again from the files alone.
TEST_F(AppStorageDbTest, FirstOpenCreatesTheTreeAndReopenRebuildsIndexes) {
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->name(), "cartly-db");
  for (const char* dir : {"cache", "original", "queue"}) {
    EXPECT_TRUE(fs::is_directory(home() / dir)) << dir;
  }

  Result<std::string> dotted = db->store(Collection::kCache, named("a.b.c", {"x"}));
  Result<std::string> milk = db->store(Collection::kOriginal, named("Milk"));
  ASSERT_TRUE(dotted && milk);
  EXPECT_TRUE(parseUlid(*dotted));
  // A list's file is named by its id, a dot and the encoded list name. The dots inside "a.b.c"
  // stay as they are, so only the first dot separates the two parts.
  EXPECT_THAT(files("cache"), ElementsAre(*dotted + ".a.b.c"));
  // The file holds exactly one serialisation, no trailing newline.
  EXPECT_EQ(content(home() / "cache" / (*dotted + ".a.b.c")), toJson(named("a.b.c", {"x"})));
  EXPECT_TRUE(db->close());

  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(Collection::kCache, "a.b.c").value(), named("a.b.c", {"x"}));
  // Storing under a name that is already there must return the old id and rewrite its file. A new
  // id would leave two files for one list, which the listing below would show.
  EXPECT_EQ(again->store(Collection::kCache, named("a.b.c", {"y"})).value(), *dotted);
  EXPECT_EQ(again->store(Collection::kOriginal, named("Milk", {"z"})).value(), *milk);
  EXPECT_THAT(files("cache"), ElementsAre(*dotted + ".a.b.c"));
  EXPECT_EQ(again->get(Collection::kCache, "a.b.c")->items[0].text, "y");
}

TEST_F(AppStorageDbTest, OpenFailures) {
  // Only the database's own folder is made on opening. A missing parent is an error, and the check
  // below makes sure it wasn't created on the way.
  auto missingRoot = newAppStorageDb(rootUri() + "/missing", "cartly-db");
  ASSERT_FALSE(missingRoot);
  EXPECT_THAT(missingRoot.error().message(),
              StartsWith("error creating DB " + rootUri() + "/missing/cartly-db: mkdir "));
  EXPECT_FALSE(fs::exists(root_ / "missing"));

  // Neither a URI that isn't a file one nor a database name with a slash in it opens.
  EXPECT_FALSE(newAppStorageDb("http://example.org/x", "cartly-db"));
  EXPECT_FALSE(newAppStorageDb(rootUri(), "a/b"));
}

TEST_F(AppStorageDbTest, PlainFileInPlaceOfADirectory) {
  // The empty string stands for the database folder itself, the others for one collection folder
  // inside it.
  for (std::string rel : {"", "cache", "original", "queue"}) {
    // The round before left a plain file somewhere in the tree, so each round starts from nothing.
    fs::remove_all(home());
    if (!rel.empty()) {
      fs::create_directories(home());
      // All three folders are made before one is swapped for a file, so that the file is the only
      // thing wrong and the error has to name it.
      for (const char* d : {"cache", "original", "queue"}) fs::create_directory(home() / d);
      fs::remove(home() / rel);
    }
    write(rel.empty() ? home() : home() / rel, "not a directory");
    auto db = newAppStorageDb(rootUri(), "cartly-db");
    ASSERT_FALSE(db) << rel;
    std::string uri = rel.empty() ? rootUri() + "/cartly-db" : uriOf(rel);
    EXPECT_EQ(db.error().message(), "error opening DB " + uri + ": path exists but is not a DB");
  }
}

TEST_F(AppStorageDbTest, UnreadableCollectionIsCorrupt) {
  // Root may read a folder whatever its mode, so the open would succeed and the test would fail
  // for no good reason.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ASSERT_TRUE(open());
  fs::permissions(home() / "original", fs::perms::none);
  auto db = newAppStorageDb(rootUri(), "cartly-db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(),
            "corrupt database; " + uriOf("original") + " should be a directory");
}

// A slash, a NUL byte and the percent sign itself are escaped. Escaping the percent sign is what
// makes the coding reversible: "a%2Fb" becomes "a%252Fb", and so can't be mistaken for the name
// "a/b", which becomes "a%2Fb".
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
  for (const auto& c : cases) {
    EXPECT_EQ(encodeListName(c.name), c.file) << c.name;
    EXPECT_EQ(decodeListName(c.file), c.name) << c.file;
  }
  // Stored names without a valid escape read as they stand.
  for (const char* raw : {"50% off", "100%", "%zz", "%2", "%41", "a%%b"}) {
    // "%41" is well-formed hex for "A", but the encoder leaves letters alone, so the decoder must
    // not turn it into one. The others are cut short or aren't hex at all.
    EXPECT_EQ(decodeListName(raw), raw);
  }
  // Lower-case hex digits are read too, though the encoder writes capitals.
  EXPECT_EQ(decodeListName("a%2fb"), "a/b");
}

TEST_F(AppStorageDbTest, NamesThatAreNotFileNamesRoundTripThroughReopen) {
  // The length is given for the name with a NUL in it, since a plain literal would end at that
  // byte and leave just "x".
  std::vector<std::string> names = {"Aldi/Lidl", "50% off", "a%2Fb", std::string("x\0y", 3),
                                    "../escape", "plain"};
  std::map<std::string, std::string> ids;
  {
    auto db = open();
    for (auto& n : names) ids[n] = db->store(Collection::kCache, named(n, {"item"})).value();
  }
  EXPECT_THAT(files("cache"), ::testing::Contains(ids["Aldi/Lidl"] + ".Aldi%2FLidl"));
  EXPECT_THAT(files("cache"), ::testing::Contains(ids["plain"] + ".plain"));
  // Of the three dots, the first separates the id from the name and the other two are the name's
  // own; the slash after them is escaped, so the name stays a single path component.
  EXPECT_THAT(files("cache"), ::testing::Contains(ids["../escape"] + "...%2Fescape"));
  EXPECT_EQ(files("cache").size(), names.size());
  EXPECT_TRUE(fs::is_empty(home() / "original"));

  auto db = open();
  for (auto& n : names) {
    EXPECT_EQ(db->get(Collection::kCache, n).value(), named(n, {"item"})) << n;
    // The ids must match those from before the reopen. The count further down then shows that
    // these stores rewrote the six files and added none.
    EXPECT_EQ(db->store(Collection::kCache, named(n)).value(), ids[n]) << n;
  }
  EXPECT_EQ(files("cache").size(), names.size());
  ASSERT_TRUE(db->replace(Collection::kOriginal, {named("Aldi/Lidl")}));
  EXPECT_EQ(db->get(Collection::kOriginal, "Aldi/Lidl")->name, "Aldi/Lidl");
}

// A file name may have 255 bytes. The id takes 26 and the dot 1, which leaves 228 for the encoded
// name: 228 letters fit, and so do 76 slashes at three bytes each. A longer name keeps at most 210
// bytes, followed by "%~" and 16 more characters, so 26 + 1 + 210 + 2 + 16 is 255 again.
TEST(ListFileName, EveryNameThatFitsKeepsItsNameAndLongerOnesAreCutWhole) {
  const std::string id = "01ARYZ6S410000000000000000";
  struct {
    const char* what;
    std::string name;
    // For a shortened name this includes the "%~" mark. No encoded name can contain that pair,
    // because a percent sign in a name is written "%25".
    std::string wantPrefix;  // the file name starts with this
    bool shortened;
  } cases[] = {
      {"fits exactly", std::string(228, 'a'), id + "." + std::string(228, 'a'), false},
      {"escapes fit exactly", std::string(76, '/'),
       id + "." +
           [] {
             std::string s;
             for (int i = 0; i < 76; ++i) s += "%2F";
             return s;
           }(),
       false},
      {"one byte over", std::string(229, 'a'), id + "." + std::string(210, 'a') + "%~", true},
      {"a character is not cut", std::string(208, 'a') + "買い物買い物買い物買い物",
       id + "." + std::string(208, 'a') + "%~", true},
      {"an escape is not cut", std::string(209, 'a') + "/" + std::string(30, 'b'),
       id + "." + std::string(209, 'a') + "%~", true},
  };
  for (const auto& c : cases) {
    std::string file = listFileName(id, c.name);
    EXPECT_TRUE(file.starts_with(c.wantPrefix)) << c.what << ": " << file;
    // The cut may fall short of 210 bytes but never past it. With 208 letters before a three-byte
    // character, or 209 before "%2F", the next piece would end at 211 or 212, so it is dropped
    // whole and the file names have 253 and 254 bytes.
    EXPECT_LE(file.size(), 255u) << c.what;
    if (!c.shortened) {
      EXPECT_EQ(file, id + "." + encodeListName(c.name)) << c.what;
    } else {
      // The 16 characters after the mark are what tells names with the same cut part from each
      // other.
      EXPECT_EQ(file.size(), c.wantPrefix.size() + 16) << c.what << ": " << file;
    }
  }
  // Two long names that share the cut part differ in the hash.
  EXPECT_NE(listFileName(id, std::string(300, 'a') + "1"),
            listFileName(id, std::string(300, 'a') + "2"));
}

TEST_F(AppStorageDbTest, LongNamesRoundTripThroughReopenAndReplace) {
  // Far more than a file name can hold, so the file name alone can't give the list's name back
  // after a reopen.
  const std::string longName = std::string(1000, 'L');
  std::string cjk;
  for (int i = 0; i < 80; ++i) cjk += "茶";  // 240 bytes, past the old limit
  std::string id;
  {
    auto db = open();
    id = db->store(Collection::kCache, named(longName, {"a"})).value();
    ASSERT_TRUE(db->store(Collection::kCache, named(cjk, {"b"})));
    // This name differs from the first only in its last byte, long after the cut. Looking lists up
    // by the cut part would mix the two up.
    ASSERT_TRUE(db->store(Collection::kCache, named(longName + "2", {"c"})));
  }
  EXPECT_EQ(files("cache").size(), 3u);
  auto db = open();
  EXPECT_EQ(db->get(Collection::kCache, longName)->items[0].text, "a");
  EXPECT_EQ(db->get(Collection::kCache, cjk)->items[0].text, "b");
  EXPECT_EQ(db->get(Collection::kCache, longName + "2")->items[0].text, "c");
  EXPECT_EQ(db->store(Collection::kCache, named(longName, {"d"})).value(), id);
  // The second long name isn't in the new set, so its file must go: three files become two.
  ASSERT_TRUE(db->replace(Collection::kCache, {named(longName, {"e"}), named(cjk)}));
  EXPECT_EQ(files("cache").size(), 2u);
  EXPECT_EQ(db->get(Collection::kCache, longName)->items[0].text, "e");
}

TEST_F(AppStorageDbTest, EveryValueReadsBackOrIsRefusedForThatListAlone) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // These quantities need all 64 bits. A reader that went through a double, which is exact only up
  // to 2^53, would give back other numbers.
  List extremes{"Extremes", "", {Item{"t", "max", kMax, true}, Item{"", "min", kMin, false}}, kMax};
  // The length of 9 counts the NUL and the escape byte after it, which a plain literal would lose.
  // The group is U+2028, and the item holds characters that JSON or HTML writers tend to escape.
  List controls{std::string("tab\tnul\0\x1b", 9), "\u2028", {Item{"", "<&>\"\\", 0, false}}, -1};
  auto db = open();
  for (const List& l : {extremes, controls}) {
    ASSERT_TRUE(db->store(Collection::kCache, l));
    EXPECT_EQ(db->get(Collection::kCache, l.name).value(), l);
  }

  // The bytes are invalid in three ways: 0xff occurs nowhere in UTF-8, 0xc3 begins a character
  // that never ends, and ED A0 80 encodes a surrogate. Messages count items from 1, so the second
  // text is "item 2", and a bad byte in the name is printed as an escape.
  struct {
    List list;
    const char* error;
  } refused[] = {
      {named("bad\xff"), "list \"bad\\xff\" can't be stored: its name is not valid UTF-8"},
      {List{"G", "\xc3", {}, 1}, "list \"G\" can't be stored: its group is not valid UTF-8"},
      {named("T", {"ok", "\xed\xa0\x80"}),
       "list \"T\" can't be stored: its item 2 text is not valid UTF-8"},
  };
  for (const auto& r : refused) {
    Result<std::string> stored = db->store(Collection::kCache, r.list);
    ASSERT_FALSE(stored) << r.error;
    EXPECT_EQ(stored.error().message(), r.error);
  }
  // Still the two good lists from above: a refused list leaves no file behind.
  EXPECT_EQ(files("cache").size(), 2u);

  // In a Replace, a list that can't be stored keeps its stored copy and
  // costs no other list.
  List badExtremes = extremes;
  badExtremes.items[0].text = "\xff";
  // The replace succeeds although two of its three lists can't be stored. "Extremes" has a stored
  // copy to fall back on, while the badly named one has none and is left out. The list of control
  // characters isn't in the new set and so disappears.
  ASSERT_TRUE(db->replace(Collection::kCache, {named("new"), badExtremes, refused[0].list}));
  std::vector<std::string> names;
  ASSERT_TRUE(db->lists(Collection::kCache, [&](List l) { names.push_back(l.name); }));
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("new", "Extremes"));
  EXPECT_EQ(db->get(Collection::kCache, "Extremes").value(), extremes);
}

// The original differs from the edited list by one item and one note, so a mix-up of the two sides
// of the queued change would show.
TEST_F(AppStorageDbTest, DetailsSurviveTheListFilesTheQueueAndReopening) {
  const List edited = withDetails("Groceries");
  List original = edited;
  original.items.pop_back();
  original.items[0].details->note = "";
  const List plain = named("Plain", {"x"});
  {
    auto db = open();
    std::string c = db->store(Collection::kCache, edited).value();
    std::string o = db->store(Collection::kOriginal, original).value();
    ASSERT_TRUE(db->queue(c, o));
    // Named by the key: the name and the list's identity.
    EXPECT_EQ(content(home() / "cache" /
                      (c + ".Groceries\x1f"
                           "m")),
              toJson(edited));
    // The queued change still refers to the original by its id. The replace must leave that
    // reference usable, as the walk over the queue after reopening checks.
    ASSERT_TRUE(db->replace(Collection::kOriginal, {original, plain}));
    // A list without details is written as it always was.
    std::string p = db->store(Collection::kOriginal, plain).value();
    EXPECT_EQ(content(home() / "original" / (p + ".Plain")),
              R"({"name":"Plain","group":"Home","items":[{"title":"","text":"x","quantity":1,)"
              R"("checked":false}],"id":1})");
  }
  auto db = open();
  // A list with an identity is looked up by its key, not by its bare name.
  EXPECT_EQ(db->get(Collection::kCache, listKey(edited)).value(), edited);
  std::vector<List> originals;
  ASSERT_TRUE(db->lists(Collection::kOriginal, [&](List l) { originals.push_back(std::move(l)); }));
  EXPECT_THAT(originals, ::testing::UnorderedElementsAre(original, plain));
  // The expectations inside the callback would pass unnoticed if it never ran, so the calls are
  // counted.
  int popped = 0;
  ASSERT_TRUE(db->popAll([&](List cache, List base) -> Status {
    EXPECT_EQ(cache, edited);
    EXPECT_EQ(base, original);
    ++popped;
    return {};
  }));
  EXPECT_EQ(popped, 1);

  // A change in the details alone is written.
  List changed = edited;
  changed.items[0].details->stamp = "2024-05-02";
  changed.details->uuid.clear();
  ASSERT_TRUE(db->store(Collection::kCache, changed));
  // A newly opened database has to read the file, so a change held only in memory would not pass.
  EXPECT_EQ(open()->get(Collection::kCache, listKey(changed)).value(), changed);
}

// A list of a current server stored before lists had keys of their own sits
// in a file named by its name alone: once read, its key finds that file, and
// a store writes it there rather than beside it.
TEST_F(AppStorageDbTest, AListFileNamedByItsNameAloneAnswersToItsKey) {
  const List stored = withDetails("Groceries");
  // The name lacks the separator and identity that a list with details gets in its file name
  // today.
  const std::string fileName = "01J0000000000000000000000A.Groceries";
  {
    auto db = open();  // makes the folders
  }
  {
    std::ofstream out(home() / "cache" / fileName, std::ios::binary);
    out << toJson(stored);
  }
  // Opened only now, so that the planted file is there when the database first looks at the
  // folder.
  auto db = open();
  std::vector<List> read;
  // This has to come before the lookup by key: the file name doesn't tell the list's identity,
  // only the content does.
  ASSERT_TRUE(db->lists(Collection::kCache, [&](List l) { read.push_back(std::move(l)); }));
  EXPECT_THAT(read, ::testing::ElementsAre(stored));
  EXPECT_EQ(db->get(Collection::kCache, listKey(stored)).value(), stored);
  List changed = stored;
  changed.items[0].checked = true;
  EXPECT_EQ(db->store(Collection::kCache, changed).value(), "01J0000000000000000000000A");
  EXPECT_EQ(content(home() / "cache" / fileName), toJson(changed));
  // Counts the files in the folder; a second one would mean that the store wrote beside the old
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home() / "cache"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(AppStorageDbTest, DetailsThatWouldNotReadBackAreRefused) {
  // Each case gets a fresh list with a single fault, so the error can only come from that one.
  auto with = [](auto change) {
    List l = withDetails("D");
    change(l);
    return l;
  };
  struct {
    List list;
    const char* error;
  } refused[] = {
      {with([](List& l) { l.details->marker = "\xff"; }),
       "list \"D\" can't be stored: its details' marker is not valid UTF-8"},
      {with([](List& l) { l.items[2].details->note = "\xc3"; }),
       "list \"D\" can't be stored: its item 3 details' note is not valid UTF-8"},
      {with([](List& l) { l.items[0].details->quantity = std::nan(""); }),
       "list \"D\" can't be stored: its item 1 has a quantity or position that is not a finite "
       "number"},
      {with([](List& l) { l.items[2].details->position = -HUGE_VAL; }),
       "list \"D\" can't be stored: its item 3 has a quantity or position that is not a finite "
       "number"},
      {with([](List& l) { l.items[0].details->stamp = "\xc3"; }),
       "list \"D\" can't be stored: its item 1 details' stamp is not valid UTF-8"},
  };
  auto db = open();
  for (const auto& r : refused) {
    Result<std::string> stored = db->store(Collection::kCache, r.list);
    ASSERT_FALSE(stored) << r.error;
    EXPECT_EQ(stored.error().message(), r.error);
  }
  // Every case was refused before anything reached the collection.
  EXPECT_TRUE(files("cache").empty());
}

TEST_F(AppStorageDbTest, FileWithAnUnescapedPercentKeepsItsFile) {
  ASSERT_TRUE(open());
  // The encoder would write "50%25 off". Here the percent sign is followed by a space, which is no
  // escape, so the name is read as it stands.
  const std::string file = "01ARYZ6S410000000000000000.50% off";
  write(home() / "cache" / file, toJson(named("50% off")));
  auto db = open();
  EXPECT_EQ(db->get(Collection::kCache, "50% off")->name, "50% off");
  // The store goes to the file already there, under its unencoded name. Writing to the encoded
  // name instead would leave two files for the list.
  EXPECT_EQ(db->store(Collection::kCache, named("50% off", {"more"})).value(),
            "01ARYZ6S410000000000000000");
  EXPECT_THAT(files("cache"), ElementsAre(file));
  EXPECT_EQ(db->get(Collection::kCache, "50% off")->items.size(), 1u);
}

TEST_F(AppStorageDbTest, WritesGoThroughATemporaryOutsideTheCollections) {
  auto db = open();
  std::string id = db->store(Collection::kCache, named("A", {"kept"})).value();
  ASSERT_TRUE(db->queue(id, id));
  // Only the three directories: no temporary is left behind.
  std::vector<std::string> homeEntries;
  for (auto& e : fs::directory_iterator(home())) homeEntries.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(homeEntries.begin(), homeEntries.end());
  EXPECT_THAT(homeEntries, ElementsAre("cache", "original", "queue"));
}

TEST_F(AppStorageDbTest, AFailedWriteLeavesTheOldFileWhole) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  auto db = open();
  std::string id = db->store(Collection::kCache, named("A", {"kept"})).value();
  ASSERT_TRUE(db->queue(id, id));
  // With no temporary possible, a store fails and leaves the old file whole.
  fs::permissions(home(), fs::perms::owner_write, fs::perm_options::remove);
  // Both results are only kept here and judged once the permission is back, because a failed
  // ASSERT returns at once and would leave the folder read-only.
  Result<std::string> failed = db->store(Collection::kCache, named("A", {"lost"}));
  Status queued = db->queue(id, id);
  fs::permissions(home(), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_FALSE(failed);
  // The error names the list's own file, the one the caller asked for, rather than the temporary
  // that couldn't be made.
  EXPECT_THAT(failed.error().message(),
              StartsWith("error opening URI " + uriOf("cache/" + id + ".A") + ": open "));
  EXPECT_THAT(failed.error().message(), HasSubstr("Permission denied"));
  EXPECT_FALSE(queued);
  EXPECT_EQ(db->get(Collection::kCache, "A")->items[0].text, "kept");
  // The one entry is from the first queue call; the refused one added nothing.
  EXPECT_EQ(files("queue").size(), 1u);
}

TEST_F(AppStorageDbTest, AShortWriteLeavesTheOldFileWhole) {
  auto db = open();
  std::string id = db->store(Collection::kCache, named("A", {"kept"})).value();
  std::string before = content(home() / "cache" / (id + ".A"));
  List big = named("A", std::vector<std::string>(50, "a long item text"));
  // Makes sure the limit below really cuts this list short; a smaller one would be written whole
  // and the test would prove nothing.
  ASSERT_GT(toJson(big).size(), 200u);

  // Files may grow to 200 bytes only; the write past that fails.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process. While it is ignored, the write past the limit returns
  // an error instead, which the store can report.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
  // again without special rights.
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so there is no assertion until it and the signal
  // handler are restored; an early return would cut short the files of later tests.
  Result<std::string> failed = db->store(Collection::kCache, big);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(failed);
  // The first 200 bytes are accepted and the rest refused, so the message gives both the full size
  // and what was written.
  EXPECT_THAT(failed.error().message(),
              StartsWith(fmt::format("expected to write {} bytes to {}; wrote 200: write ",
                                     toJson(big).size(), uriOf("cache/" + id + ".A"))));
  EXPECT_EQ(content(home() / "cache" / (id + ".A")), before);
  EXPECT_THAT(files("cache"), ElementsAre(id + ".A"));
  std::vector<std::string> homeEntries;
  for (auto& e : fs::directory_iterator(home())) homeEntries.push_back(e.path().filename());
  EXPECT_EQ(homeEntries.size(), 3u);  // the temporary is gone
}

TEST_F(AppStorageDbTest, OpenRemovesLeftoverTemporaries) {
  ASSERT_TRUE(open());
  // One leftover is half a document and the other is empty: they are removed for their names,
  // whatever they hold.
  write(home() / ".tmp-99-1", "{\"name\":\"half");
  write(home() / ".tmp-99-2", "");
  // A file that doesn't look like a temporary must survive, so the clean-up can't simply remove
  // everything it doesn't know.
  write(home() / "notes", "kept");
  ASSERT_TRUE(open());
  EXPECT_FALSE(fs::exists(home() / ".tmp-99-1"));
  EXPECT_FALSE(fs::exists(home() / ".tmp-99-2"));
  EXPECT_TRUE(fs::exists(home() / "notes"));
}

}  // namespace
}  // namespace cartly::testing_app_storage
