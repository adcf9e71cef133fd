// The window's live updates against the fake server's v2 mode, the poll's
// timer fired by the test: another user's changes show under the user's eyes
// without moving the selection or the scroll position, the rows they changed
// are shaded for a moment, and the menu item, the setting and the window's
// visibility turn the poll off and on.
#include <QScrollBar>
#include <QSignalSpy>

#include "gui/items_model.h"
#include "gui/settings.h"
#include "gui_support.h"
#include "testing/fake_mealie.h"

namespace cartly::testing {
namespace {

constexpr const char* kToken = "long-lived-token-0123456789";

class LivePollWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    server_.addToken(kToken);
    groceries_ = server_.addModernList("Groceries");
    for (int i = 0; i < 40; ++i) {
      items_.push_back(server_.addModernItem(groceries_, {{"note", "item " + std::to_string(i)}}));
    }
  }

  WindowDeps livePollDeps() {
    WindowDeps d = deps();
    d.startTimer = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      timers_.emplace_back(delay, std::move(fn));
    };
    d.now = [this] { return clock_; };
    return d;
  }

  // A shown window, connected with the token, showing Groceries.
  MainWindow& connectedWindow() {
    MainWindow& w = startWindow(livePollDeps());
    w.resize(400, 500);
    w.show();
    Widgets ui(w);
    ui.server->setText(QString::fromStdString(server_.url()));
    ui.userName->clear();
    ui.password->setText(kToken);
    QSignalSpy done(&w, &MainWindow::connectFinished);
    ui.connect->click();
    EXPECT_TRUE(waitFor([&] { return done.count() == 1 && !timers_.empty(); }));
    w.session().chooseList(w.session().rows().front().key);
    return w;
  }

  // Fires the poll's timer and waits for the poll to end; gives its delay.
  std::chrono::milliseconds firePoll(MainWindow& w) {
    EXPECT_EQ(timers_.size(), 1u);
    if (timers_.empty()) return {};
    auto [delay, fn] = std::move(timers_.front());
    timers_.clear();
    fn();
    EXPECT_TRUE(waitFor([&] { return !w.session().pollPending() || !timers_.empty(); }));
    return delay;
  }

  int rowShowing(const Widgets& ui, const QString& text) {
    for (int row = 0; row < ui.itemRows(); ++row) {
      if (ui.itemText(row) == text) return row;
    }
    ADD_FAILURE() << "no row " << text.toStdString();
    return -1;
  }

  FakeMealie server_{0, MealieApi::kV2};
  std::string groceries_;
  std::vector<std::string> items_;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
  std::chrono::steady_clock::time_point clock_{};
};

TEST_F(LivePollWindowTest, ChangesShowWithoutMovingTheUserAndTheirRowsAreShaded) {
  MainWindow& w = connectedWindow();
  Widgets ui(w);
  ASSERT_EQ(ui.itemRows(), 40);
  const QModelIndex current = ui.items->model()->index(30, 0);
  ui.items->setCurrentIndex(current);
  ui.items->scrollTo(current, QAbstractItemView::PositionAtCenter);
  const int scrolled = ui.items->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);

  server_.addModernItem(groceries_, {{"note", "Apples"}, {"position", -1}});  // a row above
  server_.patchModernItem(items_[35], {{"note", "item 35, the large one"}});
  firePoll(w);

  ASSERT_EQ(ui.itemRows(), 41);
  EXPECT_EQ(ui.itemText(ui.items->currentIndex().row()), "item 30");
  EXPECT_EQ(ui.items->verticalScrollBar()->value(), scrolled);
  auto shaded = [&](int row) {
    return ui.items->model()->index(row, 0).data(Qt::BackgroundRole).isValid();
  };
  EXPECT_TRUE(shaded(rowShowing(ui, "Apples")));
  EXPECT_TRUE(shaded(rowShowing(ui, "item 35, the large one")));
  EXPECT_FALSE(shaded(rowShowing(ui, "item 30")));
  EXPECT_TRUE(waitFor([&] { return !shaded(rowShowing(ui, "Apples")); }));
}

TEST_F(LivePollWindowTest, TheMenuItemTurnsItOffAndIsRemembered) {
  MainWindow& w = connectedWindow();
  auto* live = child<QAction>(w, "livePoll");
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(live->isCheckable());
  EXPECT_TRUE(live->isChecked());  // on by default
  live->trigger();
  EXPECT_FALSE(w.session().livePoll());
  EXPECT_FALSE(w.session().pollPending());
  EXPECT_FALSE(Settings().boolean(kLivePoll, true).value());

  closeWindows();
  timers_.clear();
  MainWindow& again = startWindow(livePollDeps());
  EXPECT_FALSE(child<QAction>(again, "livePoll")->isChecked());
  EXPECT_FALSE(again.session().livePoll());
}

TEST_F(LivePollWindowTest, AWindowHiddenForAMinuteSendsNothingAndPollsWhenShown) {
  MainWindow& w = connectedWindow();
  w.hide();
  clock_ += std::chrono::minutes(2);
  server_.clearRequests();
  firePoll(w);
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_TRUE(timers_.empty());

  w.show();
  EXPECT_EQ(firePoll(w), std::chrono::milliseconds(0));
  EXPECT_EQ(server_.requestCount(), 1u);
}

}  // namespace
}  // namespace cartly::testing
