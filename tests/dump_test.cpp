// The command-line dump end to end: the built program, run in a temporary
// working directory against the fake Mealie server.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "base/folder_lock.h"
#include "lists/lists.h"
#include "test_files.h"
#include "test_process.h"
#include "testing/fake_mealie.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;

using testfiles::readFile;
using testfiles::writeFile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using Outcome = testprocess::Outcome;

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = root_ / "work";
    fs::create_directory(work_);
    server_.addUser("alice", "secret");
    server_.addToken("long-lived-token");
  }
  // Runs the program in the working directory. A flush interval of an hour
  // makes a loop that outlives the dump show as a time-out.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {CARTLY_BINARY, "-T", "3600000"});
    Outcome result = testprocess::run(std::move(args), work_, root_, std::chrono::seconds(60));
    EXPECT_TRUE(result.exited) << "the dump did not end";
    return result;
  }

  std::vector<std::string> online(std::vector<std::string> args) {
    args.insert(args.begin(), {"-s", server_.url(), "-u", "alice", "-p", "secret"});
    return args;
  }

  // The -n lines for the server's lists, items in item order.
  std::vector<std::string> serverLines() {
    std::vector<std::string> out;
    for (List l : server_.lists()) {
      sortItems(l);
      out.push_back(formatList(l));
    }
    return out;
  }

  fs::path db(const char* file) { return work_ / "cartly-db" / file; }

  FakeMealie server_;
  testing::TempDir tmp_{"dump-test-"};
  fs::path root_ = tmp_.path();
  fs::path work_;
};

List makeList(std::string name, std::string group, int64_t id, std::vector<Item> items) {
  List l = newList(std::move(name));
  l.group = std::move(group);
  l.id = id;
  l.items = std::move(items);
  return l;
}

void putSampleLists(FakeMealie& server) {
  server.putList(makeList("Hardware", "", 1, {}));
  server.putList(
      makeList("Groceries", "Home", 3, {{"", "Milk", 1, false}, {"Dairy", "Eggs", 12, true}}));
  server.putList(makeList("Party", "Ünïcode grp", 5,
                          {{"", "zest", 2, false}, {"", "2 cups flour", -1, false}}));
}

TEST_F(DumpTest, AllListsOnline) {
  putSampleLists(server_);
  Outcome r = run(online({"-n"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(lines(r.out), UnorderedElementsAreArray(serverLines()));
  EXPECT_THAT(lines(r.out),
              ::testing::Contains("{Groceries Home [{ Milk 1 false} {Dairy Eggs 12 true}] 3}"));
  EXPECT_THAT(lines(r.out), ::testing::Contains("{Hardware  [] 1}"));
  // Both collections hold what the server gave; the queue is empty.
  EXPECT_EQ(lines(readFile(db("cache.coll"))).size(), 3u);
  EXPECT_EQ(lines(readFile(db("original.coll"))).size(), 3u);
  EXPECT_EQ(readFile(db("queue.coll")), "");
}

TEST_F(DumpTest, OneListOnline) {
  server_.putList(
      makeList("Groceries", "", 1,
               {{"", "2 cups flour", 1, false}, {"", "Eggs", 1, true}, {"", "apples", 1, false}}));
  server_.putList(makeList("Empty", "", 2, {}));
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"-l", "Groceries"}, "\u2610 apples\n\u2610 2 cups flour\n\u2611 Eggs\n", 0},
      {{"-l", "Empty"}, "", 0},
      {{"-l", "groceries"}, "no list groceries found\n", 1},
      {{"-l", "Groceries "}, "no list Groceries  found\n", 1},
      // With -n as well, every list is printed.
      {{"-n", "-l", "Empty"}, "{Empty  [] 2}\n", -1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.args.at(1));
    Outcome r = run(online(tc.args));
    if (tc.status >= 0) {
      EXPECT_EQ(r.status, tc.status) << r.err;
      EXPECT_EQ(r.out, tc.out);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(r.out, HasSubstr(tc.out));
      EXPECT_EQ(lines(r.out).size(), 2u);
    }
  }
}

TEST_F(DumpTest, LongLivedTokenInPlaceOfAPassword) {
  putSampleLists(server_);
  Outcome r = run({"-n", "-s", server_.url(), "-p", "long-lived-token"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(lines(r.out), UnorderedElementsAreArray(serverLines()));
  EXPECT_TRUE(server_.requestsTo("/api/auth/token").empty());
  // The server is asked which Mealie it is, without the token; every list
  // request carries it.
  auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().path, "/api/app/about");
  EXPECT_FALSE(requests.front().header("Authorization").has_value());
  for (const auto& req : std::vector(requests.begin() + 1, requests.end())) {
    EXPECT_EQ(req.header("Authorization").value_or(""), "Bearer long-lived-token") << req.path;
  }
}

TEST_F(DumpTest, FailedSignInEndsBeforeTheDatabaseIsOpened) {
  putSampleLists(server_);
  Outcome r = run({"-n", "-s", server_.url(), "-u", "alice", "-p", "wrong"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failure to authenticate against server\n");
  EXPECT_FALSE(fs::exists(work_ / "cartly-db"));
  EXPECT_THAT(r.err, Not(HasSubstr("wrong")));
  EXPECT_THAT(r.err, HasSubstr(" token fetch: cannot fetch token: server answered 401: "
                               "Unable to validate credentials\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("<nil>")));
}

// CARTLY_PASSWORD keeps the secret off the command line: it stands in for a
// missing -p (a password with -u, a token without), an explicit -p wins over
// it, and its value never reaches the output or the log.
TEST_F(DumpTest, PasswordOrTokenFromTheEnvironment) {
  putSampleLists(server_);
  const struct {
    const char* env;
    std::vector<std::string> args;
    bool signedIn;
  } cases[] = {
      {"secret", {"-u", "alice"}, true},
      {"long-lived-token", {}, true},
      {"env-wrong-password", {"-u", "alice", "-p", "secret"}, true},
      {"env-wrong-password", {"-u", "alice"}, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.env);
    // A fresh database each time, so that only a fetch can print the lists.
    fs::remove_all(work_ / "cartly-db");
    std::vector<std::string> args = {"-n", "-s", server_.url()};
    args.insert(args.end(), tc.args.begin(), tc.args.end());
    ASSERT_EQ(setenv("CARTLY_PASSWORD", tc.env, 1), 0);
    Outcome r = run(args);
    unsetenv("CARTLY_PASSWORD");
    if (tc.signedIn) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(lines(r.out), UnorderedElementsAreArray(serverLines()));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "failure to authenticate against server\n");
    }
    EXPECT_THAT(r.err, Not(HasSubstr(tc.env)));
  }
}

TEST_F(DumpTest, ADatabaseThatCannotBeOpened) {
  putSampleLists(server_);
  writeFile(work_ / "cartly-db", "a plain file");
  for (const auto& args : {online({"-n"}), std::vector<std::string>{"-n", "-o"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, StartsWith("opening cartly-db: "));
    EXPECT_EQ(lines(r.out).size(), 1u) << r.out;
  }
  EXPECT_TRUE(server_.requestsTo("/api/shopping-lists/0").empty());
}

// Two runs in one folder would both send the queued changes: the second
// waits for the first to let go of the database.
TEST_F(DumpTest, ASecondRunWaitsForTheOneUsingTheDatabase) {
  putSampleLists(server_);
  ASSERT_EQ(run(online({"-n"})).status, 0);
  auto held = FolderLock::take((work_ / "cartly-db").string(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error().message();
  auto second = std::async(std::launch::async, [&] { return run({"-n", "-o"}); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "it ran while the database was in use";
  *held = FolderLock();
  Outcome r = second.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(lines(r.out), UnorderedElementsAreArray(serverLines()));
}

TEST_F(DumpTest, AFailedSynchronisationPrintsTheLocalCopy) {
  putSampleLists(server_);
  Outcome first = run(online({"-n"}));
  ASSERT_EQ(first.status, 0) << first.err;
  // The server changes, but the scan fails half-way: nothing of it is stored.
  server_.putList(makeList("Late", "", 4, {}));
  FakeMealie::Fault notFound;
  notFound.status = 404;
  server_.inject("GET", "/api/shopping-lists/2", notFound);
  Outcome second = run(online({"-n"}));
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(lines(second.out), UnorderedElementsAreArray(lines(first.out)));
}

// Requests that reached the list endpoints (token requests aside).
size_t listRequestCount(const FakeMealie& server) {
  size_t n = 0;
  for (const auto& r : server.requests()) {
    if (r.path.find("/api/shopping-lists") != std::string::npos) ++n;
  }
  return n;
}

TEST_F(DumpTest, OfflineShowsTheLastOnlineCopyWithoutTheServer) {
  putSampleLists(server_);
  // Nothing stored yet: nothing printed, the three collections created empty.
  Outcome empty = run({"-n", "-o", "-s", server_.url(), "-u", "alice", "-p", "secret"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
  for (const char* file : {"cache.coll", "original.coll", "queue.coll"}) {
    EXPECT_TRUE(fs::exists(db(file))) << file;
    EXPECT_EQ(readFile(db(file)), "") << file;
  }
  // Offline the client is still built (its sign-in), but no list request is made.
  EXPECT_EQ(listRequestCount(server_), 0u);

  Outcome onlineRun = run(online({"-n"}));
  ASSERT_EQ(onlineRun.status, 0) << onlineRun.err;
  server_.clearRequests();
  server_.removeList(5);
  Outcome offline = run({"-n", "-o"});
  EXPECT_EQ(offline.status, 0) << offline.err;
  EXPECT_THAT(lines(offline.out), UnorderedElementsAreArray(lines(onlineRun.out)));
  Outcome one = run({"-o", "-l", "Groceries", "-s", server_.url(), "-u", "alice", "-p", "secret"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "\u2610 Milk\n\u2611 Eggs\n");
  EXPECT_EQ(listRequestCount(server_), 0u);
}

// Changes queued by an earlier run (planted in the collection files) reach
// the server: a new list is created first, an edited one is merged.
TEST_F(DumpTest, QueuedChangesAreSentFirst) {
  server_.putList(
      makeList("Groceries", "Home", 1, {{"", "Milk", 1, false}, {"", "Butter", 1, false}}));
  fs::create_directory(work_ / "cartly-db");
  writeFile(
      db("cache.coll"),
      R"({"_id":"c-party","group":"","id":-1,"items":[{"checked":false,"quantity":3,"text":"Cake","title":""}],"name":"Party"})"
      "\n"
      R"({"_id":"c-groc","group":"Home","id":1,"items":[{"checked":false,"quantity":1,"text":"Bread","title":""},{"checked":true,"quantity":1,"text":"Milk","title":""}],"name":"Groceries"})"
      "\n");
  writeFile(
      db("original.coll"),
      R"({"_id":"o-party","group":"","id":-1,"items":[],"name":"Party"})"
      "\n"
      R"({"_id":"o-groc","group":"Home","id":1,"items":[{"checked":false,"quantity":1,"text":"Milk","title":""}],"name":"Groceries"})"
      "\n");
  writeFile(db("queue.coll"), R"({"_id":"q1","cache":"c-party","original":"o-party"})"
                              "\n"
                              R"({"_id":"q2","cache":"c-groc","original":"o-groc"})"
                              "\n");

  Outcome r = run(online({"-n"}));
  EXPECT_EQ(r.status, 0) << r.err;

  auto party = server_.getList(2);
  ASSERT_TRUE(party.has_value());
  EXPECT_EQ(party->name, "Party");
  EXPECT_THAT(party->items, ElementsAre(Item{"", "Cake", 3, false}));
  auto groceries = server_.getList(1);
  ASSERT_TRUE(groceries.has_value());
  EXPECT_THAT(groceries->items, ElementsAre(Item{"", "Bread", 1, false}, Item{"", "Milk", 1, true},
                                            Item{"", "Butter", 1, false}));

  std::vector<std::string> listRequests;
  for (const auto& req : server_.requests()) {
    if (req.path != "/api/auth/token") listRequests.push_back(req.method + " " + req.path);
  }
  // One question about the server's version, then the queue in order.
  ASSERT_GE(listRequests.size(), 7u);
  EXPECT_EQ(listRequests.front(), "GET /api/app/about");
  listRequests.erase(listRequests.begin());
  EXPECT_THAT(std::vector(listRequests.begin(), listRequests.begin() + 5),
              ElementsAre("POST /api/shopping-lists", "GET /api/shopping-lists/2",
                          "PUT /api/shopping-lists/2", "GET /api/shopping-lists/1",
                          "PUT /api/shopping-lists/1"));
  EXPECT_EQ(readFile(db("queue.coll")), "");
  EXPECT_THAT(lines(r.out), UnorderedElementsAreArray(serverLines()));
}

}  // namespace
}  // namespace cartly
