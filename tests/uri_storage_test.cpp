/*
 * Checks parsing of file URIs and the storage calls that act on them, mostly against real files in
 * a temporary directory made anew for each test. The fixture turns relative names into URIs, and
 * the tests compare what the calls report with what std::filesystem sees on disk. The last test
 * passes a FaultFS instead, which records the calls that change the disk and refuses chosen ones,
 * so that failures can be checked without a full disk.
 */
#include "storage/app_storage/uri_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "testing/fault_fs.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;

class UriStorageTest : public ::testing::Test {
 protected:
  // An empty name gives the test's own directory. A URI that does not parse marks the test as
  // failed but still returns a value, so the helper can be used inside expressions.
  Uri uri(const std::string& rel = "") {
    Result<Uri> u = parseUri("file://" + (rel.empty() ? dir_.string() : (dir_ / rel).string()));
    EXPECT_TRUE(u) << rel;
    return u ? *u : Uri();
  }
  void touch(const std::string& rel, const std::string& content = "") {
    std::ofstream(dir_ / rel) << content;
  }
  // Root passes permission checks, so tests that lock a directory have to skip themselves.
  static bool root() { return ::geteuid() == 0; }

  testing::TempDir tmp_{"uristorage-"};
  // Initialised from tmp_, so it has to be declared after it.
  fs::path dir_ = tmp_.path();
};

TEST(Uri, Parse) {
  // A trailing slash is dropped except for the root itself, and localhost counts as no host. Text
  // is taken literally: a space or a lone % is neither decoded nor refused.
  struct {
    const char* text;
    const char* want;  // null: must fail
  } cases[] = {
      {"file:///tmp/x", "file:///tmp/x"},
      {"file:///tmp/x/", "file:///tmp/x"},
      {"file:///", "file:///"},
      {"file://localhost/tmp/x", "file:///tmp/x"},
      {"file:///a b/50%", "file:///a b/50%"},
      {"file://host/tmp", nullptr},
      {"file://tmp", nullptr},
      {"http://x/y", nullptr},
      {"/tmp/x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    Result<Uri> u = parseUri(c.text);
    if (c.want == nullptr) {
      EXPECT_FALSE(u) << c.text;
    } else {
      ASSERT_TRUE(u) << c.text;
      EXPECT_EQ(u->string(), c.want);
    }
  }
  EXPECT_FALSE(parseUri(std::string("file:///a\0b", 11)));
  EXPECT_EQ(parseUri("file:///tmp/x")->path(), "/tmp/x");
}

TEST(Uri, Child) {
  Uri dir = *parseUri("file:///data");
  // The name is one literal path component: %2F stays as three characters and does not become a
  // slash.
  EXPECT_EQ(child(dir, "a.b c%2F")->string(), "file:///data/a.b c%2F");
  EXPECT_EQ(child(*parseUri("file:///"), "x")->string(), "file:///x");
  for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                          std::string("a\0b", 3)}) {
    EXPECT_FALSE(child(dir, bad)) << bad;
  }
}

TEST_F(UriStorageTest, ExistsAndCanList) {
  touch("file");
  ASSERT_TRUE(fs::create_directory(dir_ / "empty"));
  // Something missing, even below a plain file, is a successful "no" and not an error; the next
  // test has the cases where no answer can be given.
  struct {
    const char* rel;
    bool exists;
    bool canList;
  } cases[] = {
      {"empty", true, true},
      {"file", true, false},
      {"missing", false, false},
      {"file/below", false, false},
  };
  for (const auto& c : cases) {
    Result<bool> e = exists(uri(c.rel));
    ASSERT_TRUE(e) << c.rel;
    EXPECT_EQ(*e, c.exists) << c.rel;
    Result<bool> l = canList(uri(c.rel));
    ASSERT_TRUE(l) << c.rel << ": " << l.error().message();
    EXPECT_EQ(*l, c.canList) << c.rel;
  }
}

TEST_F(UriStorageTest, UnreadableDirectoryIsAFailureNotAnAnswer) {
  if (root()) GTEST_SKIP() << "permissions do not bind root";
  ASSERT_TRUE(fs::create_directory(dir_ / "locked"));
  ASSERT_TRUE(fs::create_directory(dir_ / "locked" / "inner"));
  // Without search permission on "locked", whether "inner" exists cannot be found out, so exists()
  // must fail and not say false.
  fs::permissions(dir_ / "locked", fs::perms::none);
  Result<bool> l = canList(uri("locked"));
  ASSERT_FALSE(l);
  EXPECT_NE(l.error().message().find("Permission denied"), std::string::npos);
  EXPECT_FALSE(exists(uri("locked/inner")));
  EXPECT_FALSE(list(uri("locked")));
}

// Folders and files are their user's alone, whatever the umask lets through.
TEST_F(UriStorageTest, CreateListableIsPrivateAndNeedsParent) {
  // With the umask cleared, the mode on disk is exactly the one createListable asks for. The umask
  // belongs to the whole process, so it is put back before the first assertion that could leave
  // the test.
  mode_t old = ::umask(0);
  Status made = createListable(uri("d"));
  Status deep = createListable(uri("missing/d"));
  Status again = createListable(uri("d"));
  ::umask(old);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(fs::status(dir_ / "d").permissions(), fs::perms(0700));
  EXPECT_FALSE(deep);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_FALSE(again);
}

TEST_F(UriStorageTest, ListIsSortedInByteOrderWithDirectories) {
  // Byte order puts digits before capitals, then "_", then small letters, and UTF-8 bytes above
  // 0x7f last. A locale's order would mix "a" and "B" differently.
  for (const char* name : {"b", "B", "a.z", "a", "\xc3\xa9", "_", "01ZZ.x"}) touch(name);
  ASSERT_TRUE(fs::create_directory(dir_ / "A"));
  Result<std::vector<std::string>> names = list(uri());
  ASSERT_TRUE(names);
  std::vector<std::string> want = {"01ZZ.x", "A", "B", "_", "a", "a.z", "b", "\xc3\xa9"};
  EXPECT_EQ(*names, want);
  EXPECT_FALSE(list(uri("missing")));
  touch("plain");
  EXPECT_FALSE(list(uri("plain")));
}

TEST_F(UriStorageTest, WriterCreatesTruncatesAndReaderReads) {
  mode_t old = ::umask(0);
  Result<Writer> w = writer(uri("f"));
  ::umask(old);
  ASSERT_TRUE(w);
  Writer::WriteResult r = w->write("a longer first content");
  EXPECT_TRUE(r.status);
  EXPECT_EQ(r.written, 22u);
  EXPECT_TRUE(w->close());
  EXPECT_EQ(fs::status(dir_ / "f").permissions(), fs::perms(0600));

  // The second text is shorter on purpose: without truncation the file would read "shortger first
  // content".
  Result<Writer> again = writer(uri("f"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->write("short").status);
  EXPECT_TRUE(again->close());

  Result<Reader> in = reader(uri("f"));
  ASSERT_TRUE(in);
  EXPECT_EQ(*in->readAll(), "short");
  EXPECT_TRUE(in->close());

  EXPECT_FALSE(reader(uri("missing")));
  EXPECT_FALSE(writer(uri("missing/f")));
}

TEST_F(UriStorageTest, WriteToFullDeviceReportsTheFailure) {
  // Opening /dev/full works and writing to it fails with ENOSPC, so the error comes from write()
  // and not from writer().
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Result<Writer> w = writer(*parseUri("file:///dev/full"));
  ASSERT_TRUE(w);
  Writer::WriteResult r = w->write("data");
  EXPECT_FALSE(r.status);
  EXPECT_EQ(r.written, 0u);
}

TEST_F(UriStorageTest, DeleteAndMove) {
  touch("a", "new");
  touch("b", "old");
  // The target exists already: a move replaces it. The same move again fails because its source is
  // gone.
  ASSERT_TRUE(moveUri(uri("a"), uri("b")));
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  EXPECT_EQ(*reader(uri("b"))->readAll(), "new");
  EXPECT_FALSE(moveUri(uri("a"), uri("b")));

  EXPECT_TRUE(deleteUri(uri("b")));
  EXPECT_FALSE(fs::exists(dir_ / "b"));
  EXPECT_FALSE(deleteUri(uri("b")));
}

TEST_F(UriStorageTest, SyncAndLink) {
  Result<Writer> w = writer(uri("f"));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->write("data").status);
  EXPECT_TRUE(w->sync());
  EXPECT_TRUE(w->close());
  EXPECT_FALSE(w->sync()) << "closed already";
  EXPECT_TRUE(syncListable(uri()));
  Status missing = syncListable(uri("missing"));
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(),
              ::testing::StartsWith("open " + (dir_ / "missing").string()));

  // The link is a second name for the same file, so the data outlives the removal of the first
  // name.
  ASSERT_TRUE(linkUri(uri("f"), uri("g")));
  EXPECT_EQ(*reader(uri("g"))->readAll(), "data");
  EXPECT_TRUE(deleteUri(uri("f")));
  EXPECT_EQ(*reader(uri("g"))->readAll(), "data");
  EXPECT_FALSE(linkUri(uri("missing"), uri("h")));
}

// Every call that changes the disk goes through the FileSystem given: refused
// there with the errno of a full disk, it fails the call with that cause and
// leaves the disk as it was.
TEST_F(UriStorageTest, EveryChangeGoesThroughTheFileSystem) {
  touch("a", "kept");
  FaultFS refusing;
  const std::set<std::string, std::less<>> everyChange = {"create", "write",  "fsync", "rename",
                                                          "link",   "remove", "mkdir"};
  auto path = [&](const char* name) { return (dir_ / name).string(); };
  struct {
    std::string call;
    std::function<Status()> run;
  } cases[] = {
      {"mkdir " + path("d"), [&] { return createListable(uri("d"), refusing); }},
      {"create " + path("b"),
       [&]() -> Status {
         // Opening alone must be refused here, so the macro returns the error before anything is
         // written.
         CARTLY_ASSIGN_OR_RETURN(Writer w, writer(uri("b"), refusing));
         return {};
       }},
      {"fsync " + dir_.string(), [&] { return syncListable(uri(), refusing); }},
      {"rename " + path("a") + " " + path("b"),
       [&] { return moveUri(uri("a"), uri("b"), refusing); }},
      {"link " + path("a") + " " + path("b"),
       [&] { return linkUri(uri("a"), uri("b"), refusing); }},
      {"remove " + path("a"), [&] { return deleteUri(uri("a"), refusing); }},
  };
  for (const auto& c : cases) {
    // Every change is refused, yet one call is expected in the record: the operation must stop at
    // its first refusal and try no other change, such as a clean-up.
    refusing.refuse(everyChange, ENOSPC);
    Status st = c.run();
    ASSERT_FALSE(st) << c.call;
    EXPECT_THAT(st.error().message(), ::testing::HasSubstr("No space left on device")) << c.call;
    EXPECT_EQ(refusing.calls(), std::vector<std::string>{c.call});
  }
  EXPECT_EQ(*reader(uri("a"))->readAll(), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "b"));

  // A writer keeps the file system it was opened with, also once moved.
  std::set<std::string, std::less<>> allButCreate = everyChange;
  // Opening has to succeed here so that the refusals reach write and fsync on the open writer.
  allButCreate.erase("create");
  refusing.refuse(allButCreate, ENOSPC);
  Result<Writer> w = writer(uri("c"), refusing);
  ASSERT_TRUE(w);
  // The calls below go to the new object. Their entries in the record show that the move took both
  // the file system and the path along.
  Writer moved = std::move(*w);
  Writer::WriteResult written = moved.write("x");
  EXPECT_FALSE(written.status);
  EXPECT_EQ(written.written, 0u);
  EXPECT_FALSE(moved.sync());
  EXPECT_EQ(refusing.calls(), (std::vector<std::string>{"create " + path("c"), "write " + path("c"),
                                                        "fsync " + path("c")}));
}

}  // namespace
}  // namespace cartly
