// A child process stores and queues (or replaces) in a loop and is killed
// with SIGKILL at a random moment, many times over one database. Whatever the
// moment, every list and queue file must be whole, nothing stored before the
// loop may be lost, and a replaced collection is one whole version.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/app_storage/app_storage_db.h"
#include "test_files.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;

constexpr int kBaseLists = 5;

List bigList(const std::string& name, int items, int64_t id) {
  List l{name, "Home", {}, id};
  for (int i = 0; i < items; ++i) {
    l.items.push_back(Item{"", "item " + std::to_string(i) + " of " + name, i, i % 3 == 0});
  }
  return l;
}

std::string baseName(int k) {
  return "base/" + std::to_string(k);
}

using testfiles::readFile;

// Runs in the forked child: rewrites the base lists and adds new ones,
// queueing each change, and reports every finished step on `progress`.
[[noreturn]] void storeForever(const std::string& rootUri, int progress, unsigned seed) {
  auto db = newAppStorageDb(rootUri, "cartly-db");
  if (!db) _exit(3);
  std::mt19937 rng(seed);
  for (int64_t i = 0;; ++i) {
    int items = 1 + static_cast<int>(rng() % 400);
    auto c = (*db)->store(Collection::kCache,
                          bigList(baseName(static_cast<int>(i % kBaseLists)), items, i));
    auto o =
        (*db)->store(Collection::kOriginal, bigList("new " + std::to_string(i % 50), items / 2, i));
    if (!c || !o || !(*db)->queue(*c, *o)) _exit(4);
    if (::write(progress, "x", 1) != 1) _exit(5);
  }
}

// Two versions of a collection that share some names and differ in others.
std::vector<List> version(int v) {
  std::vector<List> lists;
  for (int k = 0; k < 10; ++k) {
    int n = k + (v == 0 ? 0 : 5);  // names 0-9 or 5-14; 5-9 are the same in both
    lists.push_back(bigList("list " + std::to_string(n), n >= 5 && n < 10 ? 20 : 20 + v, n));
  }
  return lists;
}

// Runs in the forked child: replaces "original" with each version in turn.
[[noreturn]] void replaceForever(const std::string& rootUri, int progress) {
  auto db = newAppStorageDb(rootUri, "cartly-db");
  if (!db) _exit(3);
  for (int i = 1;; ++i) {
    if (!(*db)->replace(Collection::kOriginal, version(i % 2))) _exit(4);
    if (::write(progress, "x", 1) != 1) _exit(5);
  }
}

class AppStorageCrashTest : public ::testing::Test {
 protected:
  // Forks `child`, lets it report a random number of finished steps (at
  // least one), and kills it wherever it happens to be.
  template <class Child>
  void killAfterSomeSteps(std::mt19937& rng, Child child) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      child(fds[1]);
    }
    ::close(fds[1]);
    int steps = 1 + static_cast<int>(rng() % 20);
    for (int done = 0; done < steps;) {
      pollfd p{fds[0], POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the child made no progress within 30 s";
      char buf[64];
      ssize_t n =
          ::read(fds[0], buf, std::min<size_t>(sizeof buf, static_cast<size_t>(steps - done)));
      ASSERT_GT(n, 0) << "the child stopped early";
      done += static_cast<int>(n);
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  }

  // Every file of every collection parses; gives the number of files.
  void expectWhole(size_t& checked) {
    for (const char* dir : {"cache", "original"}) {
      for (auto& e : fs::directory_iterator(root_ / "cartly-db" / dir)) {
        Result<List> l = parseList(readFile(e.path()));
        EXPECT_TRUE(l) << e.path() << ": " << (l ? "" : l.error().message());
        ++checked;
      }
    }
    for (auto& e : fs::directory_iterator(root_ / "cartly-db" / "queue")) {
      auto doc = nlohmann::json::parse(readFile(e.path()), nullptr, false);
      EXPECT_TRUE(doc.is_object() && doc["cache"].is_string() && doc["original"].is_string())
          << e.path();
      ++checked;
    }
  }

  testing::TempDir tmp_{"appstorage-crash-"};
  fs::path root_ = tmp_.path();
};

TEST_F(AppStorageCrashTest, KilledWriterLeavesOnlyWholeFiles) {
  const std::string rootUri = "file://" + root_.string();
  std::set<std::string> queuedBefore;
  {
    auto db = newAppStorageDb(rootUri, "cartly-db");
    ASSERT_TRUE(db) << db.error().message();
    for (int k = 0; k < kBaseLists; ++k) {
      auto c = (*db)->store(Collection::kCache, bigList(baseName(k), 50, k));
      auto o = (*db)->store(Collection::kOriginal, bigList(baseName(k), 40, k));
      ASSERT_TRUE(c && o);
      ASSERT_TRUE((*db)->queue(*c, *o));
    }
    for (auto& e : fs::directory_iterator(root_ / "cartly-db" / "queue")) {
      queuedBefore.insert(e.path().filename());
    }
  }

  std::mt19937 rng(std::random_device{}());
  int rounds = 40;
  size_t leftovers = 0;
  for (int round = 0; round < rounds; ++round) {
    unsigned seed = static_cast<unsigned>(rng());
    killAfterSomeSteps(rng, [&](int progress) { storeForever(rootUri, progress, seed); });
    if (HasFatalFailure()) return;

    for (auto& e : fs::directory_iterator(root_ / "cartly-db")) {
      leftovers += e.path().filename().string().starts_with(".tmp-");
    }
    size_t checked = 0;
    expectWhole(checked);
    ASSERT_FALSE(HasFailure()) << "round " << round;

    auto db = newAppStorageDb(rootUri, "cartly-db");
    ASSERT_TRUE(db) << db.error().message();
    for (auto& e : fs::directory_iterator(root_ / "cartly-db")) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".tmp-")) << e.path();
    }
    for (int k = 0; k < kBaseLists; ++k) {
      Result<List> c = (*db)->get(Collection::kCache, baseName(k));
      Result<List> o = (*db)->get(Collection::kOriginal, baseName(k));
      ASSERT_TRUE(c) << c.error().message();
      ASSERT_TRUE(o) << o.error().message();
      EXPECT_FALSE(c->items.empty());
      EXPECT_EQ(o->items.size(), 40u);
    }
    for (const std::string& entry : queuedBefore) {
      EXPECT_TRUE(fs::exists(root_ / "cartly-db" / "queue" / entry)) << entry;
    }
  }
  // How often a kill landed inside a write; informative only.
  RecordProperty("leftover_temporaries", static_cast<int>(leftovers));
}

TEST_F(AppStorageCrashTest, KilledReplaceLeavesOneWholeVersion) {
  const std::string rootUri = "file://" + root_.string();
  auto names = [](const std::vector<List>& lists) {
    std::map<std::string, size_t> out;
    for (const List& l : lists) out[l.name] = l.items.size();
    return out;
  };
  const auto v0 = names(version(0));
  const auto v1 = names(version(1));
  {
    auto db = newAppStorageDb(rootUri, "cartly-db");
    ASSERT_TRUE(db && (*db)->replace(Collection::kOriginal, version(0)));
  }
  std::mt19937 rng(std::random_device{}());
  for (int round = 0; round < 20; ++round) {
    killAfterSomeSteps(rng, [&](int progress) { replaceForever(rootUri, progress); });
    if (HasFatalFailure()) return;
    auto db = newAppStorageDb(rootUri, "cartly-db");
    ASSERT_TRUE(db) << db.error().message();
    std::vector<List> lists;
    ASSERT_TRUE((*db)->lists(Collection::kOriginal, [&](List l) { lists.push_back(l); }));
    auto got = names(lists);
    ASSERT_TRUE(got == v0 || got == v1) << "round " << round << ": " << got.size() << " lists";
    for (auto& e : fs::directory_iterator(root_ / "cartly-db")) {
      std::string name = e.path().filename();
      EXPECT_TRUE(name == "cache" || name == "original" || name == "queue") << name;
    }
  }
}

}  // namespace
}  // namespace cartly
