// Damaged files in the app-storage database: what is kept, what is reported,
// and that one bad file never stops the rest; and the open that finishes or
// undoes a Replace a crash cut short.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_storage_db_fixture.h"
#include "testing/log_capture.h"

namespace cartly::testing_app_storage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class AppStorageDamageTest : public AppStorageDbTest {
 protected:
  void SetUp() override {
    AppStorageDbTest::SetUp();
    log_.emplace();
  }
  void TearDown() override {
    log_.reset();
    AppStorageDbTest::TearDown();
  }
  // How many logged lines hold `text`.
  int loggedWith(const std::string& text) const {
    int n = 0;
    for (const std::string& line : log_->lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  // Plants the damage at `path` below the home: a file with `data`, or a
  // folder (holding one file) when `data` is null.
  void plant(const std::string& path, const char* data) {
    if (data == nullptr) {
      fs::create_directory(home() / path);
      write(home() / path / "inside", "x");
    } else {
      write(home() / path, data);
    }
  }

  std::optional<testing::LogCapture> log_;  // from SetUp to TearDown
};

// Whatever is planted in the queue between two good changes.
TEST_F(AppStorageDamageTest, AnUnusableQueueEntryIsMovedAsideOnceAndTheRestGoesOn) {
  struct {
    const char* what;
    const char* data;  // null: a folder
    const char* cause;
  } cases[] = {
      {"empty", "", "invalid JSON"},
      {"truncated", R"({"cache":"A","original")", "invalid JSON"},
      {"invalid JSON", "hello", "invalid JSON"},
      {"not an object", R"(["A","B"])", "queue entry is not a JSON object"},
      {"wrong type", R"({"cache":1,"original":"B"})",
       R"(queue entry member "cache" is not a text)"},
      {"dangling cache key", R"({"cache":"01ARYZ6S410000000000000000","original":""})",
       "object 01ARYZ6S410000000000000000 not found in cache"},
      {"points at a damaged list", R"({"cache":"01BX5ZZKBKACTAV9WEVGEMMVRZ","original":""})",
       "error unmarshalling "},
      {"a folder", nullptr, "is a folder, not a queue entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    auto db = open();
    std::string bad;
    for (const char* name : {"A", "B"}) {
      std::string ck = db->store(Collection::kCache, named(name, {"x"})).value();
      std::string ok = db->store(Collection::kOriginal, named(name)).value();
      ASSERT_TRUE(db->queue(ck, ok));
      if (std::string(name) == "A") {
        bad = files("queue")[0] + "-damaged";  // sorts between the two good ones
        plant("queue/" + bad, c.data);
      }
    }
    write(home() / "cache" / "01BX5ZZKBKACTAV9WEVGEMMVRZ.Broken", "{\"name\":");

    std::vector<std::string> seen;
    Status st = db->popAll([&](List cache, List) -> Status {
      seen.push_back(cache.name);
      return {};
    });
    EXPECT_THAT(seen, ElementsAre("A", "B"));
    // The walk went well; the window lists what was set aside.
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(loggedWith("1 queued change(s) could not be read and were moved to " +
                         uriOf("damaged") + ": " + bad),
              1);
    EXPECT_EQ(loggedWith("moved the unreadable queued change " + bad), 1);
    EXPECT_EQ(loggedWith(c.cause), 1);
    // Kept whole, where the user can find it.
    EXPECT_TRUE(files("queue").empty());
    if (c.data == nullptr) {
      EXPECT_EQ(content(home() / "damaged" / bad / "entry" / "inside"), "x");
    } else {
      EXPECT_EQ(content(home() / "damaged" / bad / "entry"), c.data);
    }
    EXPECT_TRUE(drain(*db).empty());
  }

  // The same entry put back by hand and set aside again keeps both copies.
  auto db = open();
  std::string bad = "01M00000000000000000000000";
  for (const char* data : {"first", "second"}) {
    write(home() / "queue" / bad, data);
    EXPECT_TRUE(db->popAll([](List, List) -> Status { return {}; }));
  }
  std::set<std::string> kept;
  for (const std::string& f : files("damaged")) {
    if (f.starts_with(bad)) kept.insert(content(home() / "damaged" / f / "entry"));
  }
  EXPECT_EQ(kept, (std::set<std::string>{"first", "second"}));
}

TEST_F(AppStorageDamageTest, ADamagedListFileIsReportedSkippedAndRewrittenByReplace) {
  struct {
    const char* what;
    const char* file;
    const char* data;  // null: a folder
  } cases[] = {
      {"empty", "01BX5ZZKBKACTAV9WEVGEMMVRZ.B", ""},
      {"truncated", "01BX5ZZKBKACTAV9WEVGEMMVRZ.B", R"({"name":"B","group":"Ho)"},
      {"invalid JSON", "01BX5ZZKBKACTAV9WEVGEMMVRZ.B", "\x01\x02garbage"},
      {"wrong types", "01BX5ZZKBKACTAV9WEVGEMMVRZ.B", R"({"name":"B","items":{},"id":"7"})"},
      {"stray file", "0stray", "not a list"},
      {"a folder", "01BX5ZZKBKACTAV9WEVGEMMVRZ.B", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_TRUE(open());
    // The damaged file sorts between the two good ones.
    write(home() / "cache" / "01AAAAAAAAAAAAAAAAAAAAAAAA.A", toJson(named("A")));
    plant(std::string("cache/") + c.file, c.data);
    write(home() / "cache" / "7ZZZZZZZZZZZZZZZZZZZZZZZZZ.C", toJson(named("C")));
    auto db = open();

    for (int round = 0; round < 2; ++round) {
      std::vector<std::string> names;
      Status st = db->lists(Collection::kCache, [&](List l) { names.push_back(l.name); });
      EXPECT_THAT(names, ElementsAre("A", "C"));
      ASSERT_FALSE(st);
      EXPECT_THAT(st.error().message(), HasSubstr(uriOf(std::string("cache/") + c.file)));
    }
    EXPECT_EQ(loggedWith("skipping a damaged list file"), 1) << "logged once per file";
    EXPECT_EQ(loggedWith(c.file), 1);

    // The next synchronisation rewrites the collection whole.
    ASSERT_TRUE(db->replace(Collection::kCache, {named("A"), named("B", {"back"}), named("C")}));
    std::vector<std::string> names;
    ASSERT_TRUE(db->lists(Collection::kCache, [&](List l) { names.push_back(l.name); }));
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("A", "B", "C"));
    EXPECT_EQ(db->get(Collection::kCache, "B")->items[0].text, "back");
    EXPECT_EQ(files("cache").size(), 3u);
  }
}

TEST_F(AppStorageDamageTest, OpenFinishesOrUndoesAnInterruptedReplace) {
  const List before = named("A", {"old"});
  const List after = named("A", {"new"});
  const std::string file = "01BX5ZZKBKACTAV9WEVGEMMVRZ.A";
  struct {
    const char* state;
    bool cache, stage, old;  // which folders the crash left
    const char* want;        // the item text the reopened "cache" holds
  } cases[] = {
      {"stage being written", true, true, false, "old"},
      {"old moved away", false, true, true, "new"},
      {"swapped, old not yet removed", true, false, true, "new"},
      {"only the old one left", false, false, true, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    TearDown();
    SetUp();
    ASSERT_TRUE(open());
    fs::remove_all(home() / "cache");
    // Where each folder stands, the content the swap gives it at that point.
    if (c.cache) {
      fs::create_directory(home() / "cache");
      write(home() / "cache" / file, toJson(c.old ? after : before));
    }
    if (c.stage) {
      fs::create_directory(home() / ".stage-cache");
      write(home() / ".stage-cache" / file, toJson(after));
    }
    if (c.old) {
      fs::create_directory(home() / ".old-cache");
      write(home() / ".old-cache" / file, toJson(before));
    }
    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->get(Collection::kCache, "A")->items[0].text, c.want);
    EXPECT_FALSE(fs::exists(home() / ".stage-cache"));
    EXPECT_FALSE(fs::exists(home() / ".old-cache"));
  }
}

}  // namespace
}  // namespace cartly::testing_app_storage
