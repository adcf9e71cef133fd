// Shared set-up for the session's tests: stored settings as plain values
// with failures on demand, an executor whose queue the test pumps on its own
// thread (the session's), an observer that records what it is told, and a
// fixture that captures the log and starts a session over the in-memory
// database.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "lists/lists.h"
#include "session/list_session.h"
#include "sync/no_network_client.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_client.h"
#include "testing/list_shorthand.h"
#include "testing/log_capture.h"
#include "testing/signed_in.h"

namespace cartly::testing {

using namespace std::chrono_literals;

// The stored settings, by their stored names ("ServerUrl", "UserName",
// "Password", "SelectedList", "Online", "SelectedTab"). A key set to fail
// fails every read with the given message; writes still land.
class FakeSettings : public SessionSettings {
 public:
  std::string urlValue, userValue, passwordValue, selectedValue;
  bool onlineValue = false;
  int tabValue = 0;
  bool pending = false;                        // the password is still on its way
  std::map<std::string, std::string> failing;  // key -> the read error's message
  std::vector<std::string> writes;             // keys, in the order written
  std::vector<std::string> remembered;         // each rememberPassword, in order
  // Runs before each read of "Online", when set.
  std::function<void()> beforeOnlineRead;

  Result<std::string> serverUrl() const override { return read("ServerUrl", urlValue); }
  Status setServerUrl(const std::string& url) override {
    writes.push_back("ServerUrl");
    urlValue = url;
    return {};
  }
  Result<std::string> userName() const override { return read("UserName", userValue); }
  Result<std::string> password() const override { return read("Password", passwordValue); }
  bool passwordPending() const override { return pending; }
  void rememberPassword(const std::string& password) override { remembered.push_back(password); }
  Result<std::string> selectedList() const override { return read("SelectedList", selectedValue); }
  Status setSelectedList(const std::string& name) override {
    writes.push_back("SelectedList");
    selectedValue = name;
    return {};
  }
  Result<bool> online() const override {
    if (beforeOnlineRead) beforeOnlineRead();
    return read("Online", onlineValue);
  }
  Status setOnline(bool online) override {
    writes.push_back("Online");
    onlineValue = online;
    return {};
  }
  Result<int> selectedTab() const override { return read("SelectedTab", tabValue); }
  Status setSelectedTab(int tab) override {
    writes.push_back("SelectedTab");
    tabValue = tab;
    return {};
  }

 private:
  template <class T>
  Result<T> read(const std::string& key, const T& value) const {
    if (auto f = failing.find(key); f != failing.end()) return fail(Error(f->second));
    return value;
  }
};

// Posted calls wait in a queue until the test pumps it on its own thread,
// which is the session's. Background work runs on threads of its own, joined
// when the executor is destroyed.
class TestExecutor : public SessionExecutor {
 public:
  ~TestExecutor() override {
    for (auto& t : threads_) t.join();
  }

  void post(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }

  void runInBackground(std::function<void()> work, std::function<void()> then) override {
    threads_.emplace_back([this, work = std::move(work), then = std::move(then)]() mutable {
      work();
      post(std::move(then));
    });
  }

  // Runs posted calls until `done` holds, waiting for more at most `timeout`
  // in all. True when `done` held.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return done();
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }
  // Runs what is queued now, and what that posts, without waiting.
  void pump() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }
  size_t queued() {
    std::lock_guard lock(mu_);
    return queue_.size();
  }
  // Waits, without running anything, until a call is queued.
  bool waitQueued(std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
};

// A notice as the events list it: "Party exists", "connect cancelled",
// "nothing to undo", "nothing to redo".
inline std::string describe(const Notice& n) {
  switch (n.kind) {
    case Notice::Kind::kListExists:
      return n.listName + " exists";
    case Notice::Kind::kConnectCancelled:
      return "connect cancelled";
    case Notice::Kind::kNothingToUndo:
      return "nothing to undo";
    case Notice::Kind::kNothingToRedo:
      return "nothing to redo";
  }
  return "?";
}

// Everything the session told, and the threads it told it on.
class RecordingObserver : public ListSessionObserver {
 public:
  void listsChanged(const std::vector<ListRow>& r) override {
    seen("names");
    rows = r;
    names.clear();
    for (const ListRow& row : r) names.push_back(row.name);
    ++namesCalls;
  }
  void shownListChanged(const List& list) override {
    seen("shown");
    shown = list;
    ++shownCalls;
  }
  void editStarted(int row, const std::string& text) override {
    seen("edit " + std::to_string(row) + " " + text);
    entry = text;
  }
  void itemEditorRequested(int row, const Item& item) override {
    seen("editor " + std::to_string(row) + " " + item.text);
  }
  void catalogChanged(const Catalog& c) override {
    seen("catalog");
    catalog = c;
  }
  void editLeft() override {
    seen("add mode");
    entry.clear();
  }
  void pageRequested(int tab) override {
    seen("page " + std::to_string(tab));
    pages.push_back(tab);
  }
  void shownListUpdated(const List& list, const std::vector<int>& changedRows,
                        std::optional<int> editRow) override {
    shownListChanged(list);
    seen("updated");
    updatedRows = changedRows;
    updatedEditRow = editRow;
  }
  void onlineMarkChanged(bool checked) override {
    seen(checked ? "mark on" : "mark off");
    mark = checked;
  }
  void connectingChanged(bool busy) override { seen(busy ? "connecting" : "connected"); }
  void purgeConfirmationRequested() override {
    seen("confirm");
    ++confirmations;
  }
  void userError(const UserError& error) override {
    seen("error " + error.details);
    errors.push_back(error.details);
    userErrors.push_back(error);
  }
  void notice(const Notice& n) override {
    seen("notice " + describe(n));
    notices.push_back(n);
  }
  // Not an event: it comes with most of the others.
  void syncStatusChanged(const SyncStatus& s) override {
    threads.insert(std::this_thread::get_id());
    status = s;
    ++statusCalls;
  }
  void passwordNeeded(PasswordReason why) override {
    passwordAsks.push_back(why);
    seen("password needed");
  }
  void setAsideChanged(const std::vector<SetAsideChange>& changes) override {
    seen("set aside " + std::to_string(changes.size()));
    setAside = changes;
  }
  void goneListFound(const std::string& name, const std::vector<std::string>& unsent) override {
    seen("gone " + name);
    gone.emplace_back(name, unsent);
  }

  std::vector<ListRow> rows;
  std::vector<std::string> names;  // the rows' names
  List shown;
  std::string entry;  // what the item entry holds
  Catalog catalog;    // as catalogChanged last told
  std::vector<int> pages;
  // What shownListUpdated last told.
  std::vector<int> updatedRows;
  std::optional<int> updatedEditRow;
  std::optional<bool> mark;
  std::vector<std::string> errors;  // the details of each userError
  std::vector<UserError> userErrors;
  std::vector<Notice> notices;
  std::vector<PasswordReason> passwordAsks;  // why, for each passwordNeeded
  SyncStatus status;
  int statusCalls = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> gone;
  std::vector<SetAsideChange> setAside;  // as setAsideChanged last told
  int namesCalls = 0;
  int shownCalls = 0;
  int confirmations = 0;
  std::vector<std::string> events;
  std::set<std::thread::id> threads;

 private:
  void seen(std::string event) {
    events.push_back(std::move(event));
    threads.insert(std::this_thread::get_id());
  }
};

// The in-memory database, counting queued saves and failing them on demand.
class CountingDb : public VolatileMemoryDb {
 public:
  CountingDb() : VolatileMemoryDb("cartly-db") {}
  Status queue(const std::string& cacheKey, const std::string& originalKey) override {
    ++queued;
    if (failQueue) return fail(Error("disk full"));
    return VolatileMemoryDb::queue(cacheKey, originalKey);
  }
  std::atomic<int> queued{0};
  std::atomic<bool> failQueue{false};
};

// Stores `lists` as the server's copies, as a synchronisation leaves them.
inline void putLists(Db& db, const std::vector<List>& lists) {
  ASSERT_TRUE(db.replace(Collection::kCache, lists));
  ASSERT_TRUE(db.replace(Collection::kOriginal, lists));
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.emplace();
    auto signInToServer = [this](const std::string& url, const std::string& user,
                                 const std::string& password) -> Result<std::shared_ptr<Client>> {
      {
        std::lock_guard lock(logMu_);
        credentials_ = {url, user, password};
      }
      if (signInGate_) signInGate_();
      // A refusal without a reason, as a null client.
      return refuseSignIn_ ? nullptr : std::shared_ptr<Client>(server_);
    };
    deps_.signIn = countedSignIn(signIns_, signInToServer);
    deps_.offlineClient = [] { return std::make_shared<NoNetworkClient>(); };
  }

  void TearDown() override {
    session_.reset();
    log_.reset();
  }

  // Builds and starts the session; the log holds what start-up logged.
  ListSession& start() {
    session_ = std::make_unique<ListSession>(db_, settings_, executor_, observer_, deps_);
    session_->start();
    return *session_;
  }

  // Starts the session and waits until its start-up sign-in has ended.
  ListSession& startSignedIn() {
    ListSession& s = start();
    EXPECT_TRUE(executor_.pumpUntil([&] { return !s.signingIn(); }));
    return s;
  }
  // Runs posted calls until a synchronisation has reported.
  bool pumpUntilSynced() {
    return executor_.pumpUntil(
        [&] { return observer_.status.lastSynced || observer_.status.lastError; });
  }

  // The lines logged since SetUp (or clearLogs), without date and time.
  std::vector<std::string> logs() { return log_->texts(); }
  void clearLogs() { log_->clear(); }
  std::vector<std::string> credentials() {
    std::lock_guard lock(logMu_);
    return credentials_;
  }

  std::shared_ptr<CountingDb> db_ = std::make_shared<CountingDb>();
  // The signed-in server: what signIn gives unless refused.
  std::shared_ptr<FakeClient> server_ = std::make_shared<FakeClient>();
  std::atomic<bool> refuseSignIn_{false};
  std::atomic<int> signIns_{0};
  // Runs inside signIn, on the thread that signs in, when set.
  std::function<void()> signInGate_;
  SessionDeps deps_;
  FakeSettings settings_;
  RecordingObserver observer_;
  TestExecutor executor_;  // outlives the session
  std::unique_ptr<ListSession> session_;

 private:
  std::mutex logMu_;
  std::optional<LogCapture> log_;  // from SetUp to TearDown
  std::vector<std::string> credentials_;
};

// A door that a thread waits at until the test opens it.
class Gate {
 public:
  // Called by the thread that is held.
  void wait() {
    std::unique_lock lock(mu_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  bool waitReached(std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return reached_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool reached_ = false;
  bool open_ = false;
};

}  // namespace cartly::testing
