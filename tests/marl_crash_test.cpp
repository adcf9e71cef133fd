// A writer process killed with SIGKILL at random moments never leaves a
// collection half-changed: after every kill the database opens, each
// collection holds exactly one complete version, and every change that the
// writer saw succeed is there.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marl/db.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using marl::Json;

const char* const kCollections[] = {"a", "b"};

// Bulk that makes every rewrite take a while, so that kills often land
// inside one.
const std::string& pad() {
  static const std::string p(4000, 'p');
  return p;
}

// The change number `step` makes to a collection: inserts (two documents in
// one call), updates of every document, and deletions of old documents.
marl::Status applyStep(marl::Db& db, const std::string& coll, long step) {
  switch (step % 3) {
    case 1: {
      std::vector<marl::Document> docs{marl::Document(Json{{"n", step}, {"k", 0}, {"pad", pad()}}),
                                       marl::Document(Json{{"n", step}, {"k", 1}, {"pad", pad()}})};
      return db.insert(coll, docs);
    }
    case 2:
      return db.query(coll).update(Json{{"g", step}});
    default:
      return db.query(coll)
          .where(marl::Criteria([step](const marl::Document& d) {
            return d.get("n").get<double>() < static_cast<double>(step - 12);
          }))
          .remove();
  }
}

// The collection's contents (less the ids) after `steps` changes.
std::vector<Json> expectedAfter(long steps) {
  std::vector<Json> docs;
  for (long s = 1; s <= steps; ++s) {
    switch (s % 3) {
      case 1:
        docs.push_back(Json{{"n", s}, {"k", 0}, {"pad", pad()}});
        docs.push_back(Json{{"n", s}, {"k", 1}, {"pad", pad()}});
        break;
      case 2:
        for (auto& d : docs) d["g"] = s;
        break;
      default:
        std::erase_if(docs, [s](const Json& d) { return d["n"].get<long>() < s - 12; });
    }
  }
  return docs;
}

// Which version of the collection `docs` is, or -1 when it is none of them.
long versionOf(const std::vector<marl::Document>& docs) {
  long top = 0;
  std::vector<Json> bare;
  for (const auto& d : docs) {
    if (d.objectId().size() != 36) return -1;
    Json f = d.fields();
    f.erase("_id");
    for (const char* k : {"n", "g"}) {
      if (f.contains(k)) top = std::max(top, static_cast<long>(f[k].get<double>()));
    }
    bare.push_back(std::move(f));
  }
  auto same = [&](long v) {
    auto want = expectedAfter(v);
    if (want.size() != bare.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (!marl::deepEqual(want[i], bare[i])) return false;
    }
    return true;
  };
  // A deletion that removed nothing leaves the previous version's bytes.
  if (same(top + 1)) return top + 1;
  if (same(top)) return top;
  return -1;
}

// The writer: reopens, finds where it stopped, and changes the collections
// in turn for ever, reporting each completed change with one byte on `out`.
[[noreturn]] void runWriter(const std::string& dir, int out) {
  auto db = marl::open(dir);
  if (!db) _exit(10);
  long version[2];
  for (int c = 0; c < 2; ++c) {
    auto has = db->hasCollection(kCollections[c]);
    if (!has) _exit(11);
    if (!*has && !db->createCollection(kCollections[c])) _exit(12);
    auto docs = db->query(kCollections[c]).findAll();
    if (!docs) _exit(13);
    version[c] = versionOf(*docs);
    if (version[c] < 0) _exit(14);
  }
  for (;;) {
    for (int c = 0; c < 2; ++c) {
      if (!applyStep(*db, kCollections[c], ++version[c])) _exit(15);
      char done = static_cast<char>(c);
      if (write(out, &done, 1) != 1) _exit(16);
    }
  }
}

TEST(MarlCrash, KilledWriterLeavesWholeCollections) {
  cartly::testing::TempDir tmp("marl-crash-");
  std::string dir = tmp.path().string() + "/db";
  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  ASSERT_TRUE(fs::create_directory(dir));
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(
      inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
      0);
  long seen[2] = {0, 0};
  int interrupted = 0;  // kills that left a temporary behind

  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      close(watch);
      runWriter(dir, fds[1]);
    }
    close(fds[1]);
    // Kill the writer at the n-th change it makes to the directory: creating,
    // writing or closing a temporary, or renaming it into place.
    int want = std::uniform_int_distribution<int>(1, 150)(rng);
    char events[4096];
    for (int got = 0; got < want;) {
      pollfd p{watch, POLLIN, 0};
      ASSERT_GT(poll(&p, 1, 30000), 0) << "writer made no progress";
      ssize_t n = read(watch, events, sizeof events);
      ASSERT_GT(n, 0);
      for (char* e = events; e < events + n;
           e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len) {
        ++got;
      }
    }
    kill(pid, SIGKILL);
    // The changes the writer reported as done before it died.
    long acked[2] = {0, 0};
    for (char c; read(fds[0], &c, 1) == 1;) ++acked[static_cast<int>(c)];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "writer failed with exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    for (auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".coll") ++interrupted;
    }
    auto db = marl::open(dir);
    ASSERT_TRUE(db) << db.error().message();
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(kCollections[c]);
      // A writer killed at its very start may not have created this one yet.
      auto has = db->hasCollection(kCollections[c]);
      ASSERT_TRUE(has);
      if (!*has) {
        ASSERT_EQ(seen[c] + acked[c], 0) << "a collection with completed changes vanished";
        continue;
      }
      auto docs = db->query(kCollections[c]).findAll();
      ASSERT_TRUE(docs) << docs.error().message();
      long v = versionOf(*docs);
      ASSERT_GE(v, 0) << "not a complete version";
      ASSERT_GE(v, seen[c] + acked[c]) << "a completed change was lost";
      seen[c] = v;
      for (auto& d : *docs) {
        auto byId = db->query(kCollections[c]).findById(d.objectId());
        ASSERT_TRUE(byId && *byId);
        EXPECT_TRUE(marl::deepEqual((*byId)->fields(), d.fields()));
      }
    }
    for (auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "a.coll" || name == "b.coll") << "left behind: " << name;
    }
    ASSERT_TRUE(db->close());
  }
  EXPECT_GT(seen[0] + seen[1], 60);
  std::printf("%d of 60 kills interrupted a change after its temporary was made\n", interrupted);
  close(watch);
}

}  // namespace
