// The store's behaviour and race suites, written against any list database:
// the fixture and its helpers. The cases live in store_suite_behaviour.cpp and
// store_suite_races.cpp (${STORE_SUITE_SOURCES} in tests/cmake/sync.cmake); a
// test binary links them with one file that instantiates the suite for its
// database, with a factory that builds it in a fresh temporary directory:
//
//   #include "store_suite.h"
//   INSTANTIATE_TEST_SUITE_P(MyDb, StoreSuite, ::testing::Values(cartly::testing_store::DbFactory{
//       "MyDb", [](const std::string& dir) -> std::shared_ptr<cartly::DB> { ... }}));
//
// The server is a FakeClient; every case checks what the server ends up with.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/store.h"
#include "testing/fake_client.h"
#include "testing/list_shorthand.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace cartly::testing_store {

using namespace std::chrono_literals;
using Op = FakeClient::Op;
using testing::LogCapture;

struct DbFactory {
  std::string name;
  // Opens a new, empty database in the existing directory `dir`, which is the
  // database's alone; null (with a test failure) when that fails.
  std::function<std::shared_ptr<Db>(const std::string& dir)> make;
};

inline void PrintTo(const DbFactory& f, std::ostream* os) {
  *os << f.name;
}

// "Eggs" is an open item, "+Eggs" a ticked one (testing/list_shorthand.h).
inline List list(std::string name, const std::vector<std::string>& specs, int64_t id) {
  return testing::makeList(std::move(name), specs, id);
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The items as specs, sorted, so that lists compare without regard to order.
inline std::vector<std::string> specs(const List& l) {
  return sorted(testing::texts(l));
}

// Every result the listener was given, with the thread and time it came.
class Outcomes {
 public:
  Store::Listener listener() {
    return [this](const Status& st) {
      std::lock_guard lock(mutex_);
      results_.push_back(st);
      threads_.push_back(std::this_thread::get_id());
      times_.push_back(std::chrono::steady_clock::now());
      changed_.notify_all();
    };
  }
  bool waitFor(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return results_.size() >= n; });
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return results_.size();
  }
  Status at(size_t i) {
    std::lock_guard lock(mutex_);
    return results_.at(i);
  }
  std::thread::id threadAt(size_t i) {
    std::lock_guard lock(mutex_);
    return threads_.at(i);
  }
  std::chrono::steady_clock::time_point timeAt(size_t i) {
    std::lock_guard lock(mutex_);
    return times_.at(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Status> results_;
  std::vector<std::thread::id> threads_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

class StoreSuite : public ::testing::TestWithParam<DbFactory> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(freshWorld()); }
  void TearDown() override {
    for (auto& s : stores_) s->bye();
    stores_.clear();
    db_.reset();
  }

  // A new, empty database and a new fake server in place of the current ones,
  // for cases that walk a table of scenarios each starting from nothing.
  // Stores built before keep what they were built over.
  void freshWorld() {
    const std::string dir = dir_ + "/db" + std::to_string(databases_++);
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    db_ = GetParam().make(dir);
    ASSERT_NE(db_, nullptr);
    fake_ = std::make_shared<FakeClient>();
  }

  // An online store over the fake, its loop timed at `interval`.
  std::shared_ptr<Store> newStore(std::chrono::nanoseconds interval = 1h) {
    auto store = cartly::newStore(fake_, db_, {.flushInterval = interval});
    store->setListener(outcomes_.listener());
    store->setOnline(true);
    stores_.push_back(store);
    return store;
  }

  // The one server list named `name`; fails the test if there are more.
  List onServer(const std::string& name) {
    auto found = fake_->named(name);
    EXPECT_EQ(found.size(), 1u) << "server lists named " << name;
    return found.empty() ? List{} : found.front();
  }

  testing::TempDir root_{"cartly-store-"};  // outlives the databases in it
  const std::string dir_ = root_.path().string();
  int databases_ = 0;
  std::shared_ptr<Db> db_;
  std::shared_ptr<FakeClient> fake_;
  Outcomes outcomes_;
  std::vector<std::shared_ptr<Store>> stores_;
};

}  // namespace cartly::testing_store
