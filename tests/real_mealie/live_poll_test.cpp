// The live poll against a real Mealie: the window's session over its own
// database on disk and the real client, its poll fired by the test. What
// another user does through Mealie's API shows after one poll, and a poll
// that finds nothing moved is one request of a small answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "real_mealie.h"
#include "session_support.h"
#include "storage/app_storage/app_storage_db.h"
#include "testing/signed_in.h"
#include "testing/temp_dir.h"

namespace cartly::realmealie {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kServerTimeout = 90s;

class RealMealieLivePoll : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_REAL_MEALIE();
    deps_ = testing::signedInDeps();
    deps_.flushInterval = std::chrono::hours(1);
    deps_.startTimer = [this](std::chrono::milliseconds, std::function<void()> fn) {
      timers_.push_back(std::move(fn));
    };
    settings_.urlValue = server().url;
    auto db = newAppStorageDb("file://" + tmp_.path().string(), "cartly-db");
    ASSERT_TRUE(db) << db.error().message();
    session_ = std::make_unique<ListSession>(*db, settings_, executor_, observer_, deps_);
    session_->start();
    ASSERT_TRUE(executor_.pumpUntil([&] { return !session_->signingIn(); }));

    groceries_ = uniqueName("Groceries");
    groceriesId_ = api_.createList(groceries_);
    api_.addItems(groceriesId_, {{{"note", "Milk"}}, {{"note", "Bread"}}});
    session_->connect(server().url, server().user, server().password);
    ASSERT_TRUE(executor_.pumpUntil([&] { return !session_->connecting() && !timers_.empty(); },
                                    kServerTimeout));
    ASSERT_THAT(observer_.errors, ::testing::IsEmpty());
    session_->chooseList(groceries_);
  }

  // Fires the poll's timer and waits for the poll to end.
  void firePoll() {
    ASSERT_EQ(timers_.size(), 1u);
    auto fn = std::move(timers_.front());
    timers_.clear();
    fn();
    ASSERT_TRUE(executor_.pumpUntil([&] { return !session_->pollPending() || !timers_.empty(); },
                                    kServerTimeout));
  }

  std::multiset<std::pair<std::string, bool>> shownItems(const std::string& list) {
    std::multiset<std::pair<std::string, bool>> out;
    for (const ListRow& row : session_->rows()) {
      if (row.name != list) continue;
      if (session_->shownList().name != list) session_->chooseList(row.key);
      for (const Item& item : session_->shownList().items) out.emplace(item.text, item.checked);
    }
    return out;
  }

  Api api_;
  std::string groceries_, groceriesId_;
  std::vector<std::function<void()>> timers_;
  testing::TempDir tmp_{"real-mealie-poll-"};
  SessionDeps deps_;
  testing::FakeSettings settings_;
  testing::RecordingObserver observer_;
  testing::TestExecutor executor_;  // outlives the session
  std::unique_ptr<ListSession> session_;
};

TEST_F(RealMealieLivePoll, AnotherUsersChangesShowAfterOnePoll) {
  using Shown = std::multiset<std::pair<std::string, bool>>;
  std::string hardware;
  const struct {
    const char* what;
    std::function<void()> change;
    std::function<std::string()> list;
    Shown expected;
  } steps[] = {
      {"tick",
       [&] {
         json milk = api_.itemShown(groceriesId_, "Milk");
         milk["checked"] = true;
         api_.updateItem(milk);
       },
       [&] { return groceries_; }, Shown{{"Milk", true}, {"Bread", false}}},
      {"edit",
       [&] {
         json bread = api_.itemShown(groceriesId_, "Bread");
         bread["note"] = "Rye bread";
         api_.updateItem(bread);
       },
       [&] { return groceries_; }, Shown{{"Milk", true}, {"Rye bread", false}}},
      {"new item",
       [&] {
         api_.addItems(groceriesId_, {{{"note", "Eggs"}}});
       },
       [&] { return groceries_; }, Shown{{"Milk", true}, {"Rye bread", false}, {"Eggs", false}}},
      {"deleted item",
       [&] { api_.deleteItem(api_.itemShown(groceriesId_, "Milk")["id"].get<std::string>()); },
       [&] { return groceries_; }, Shown{{"Rye bread", false}, {"Eggs", false}}},
      {"new list",
       [&] {
         hardware = uniqueName("Hardware");
         api_.addItems(api_.createList(hardware), {{{"note", "Nails"}}});
       },
       [&] { return hardware; }, Shown{{"Nails", false}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    RequestLog log;
    firePoll();
    EXPECT_EQ(shownItems(step.list()), step.expected);
    // The summaries that moved, then the list read.
    EXPECT_EQ(log.since().size(), 2u);
    session_->chooseList(groceries_);
  }
}

TEST_F(RealMealieLivePoll, NothingMovedIsOneRequestOfASmallAnswer) {
  firePoll();  // the lists' stamps as the synchronisation left them
  RequestLog log;
  firePoll();
  auto requests = log.since();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0], ::testing::StartsWith("GET " + server().shoppingBase() + "/lists?"));
  // On the stamp's column, the form every version takes.
  EXPECT_THAT(requests[0], ::testing::HasSubstr("queryFilter=updateAt%20%3E%20%22"));
  // The same request, as sent, answers an empty page.
  auto answer = api_.call("GET", requests[0].substr(4));
  EXPECT_EQ(answer.status, 200);
  EXPECT_LE(answer.body.size(), 100u) << answer.body;
  std::cout << "[poll] an idle poll's answer: " << answer.body.size() << " bytes\n";
}

}  // namespace
}  // namespace cartly::realmealie
