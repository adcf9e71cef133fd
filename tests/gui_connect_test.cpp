// Connect against the fake Mealie server, and the window end to end: edits
// made in the window reach the server, the server's edits reach the window,
// also when the edits were made offline.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>

#include "gui/servertab.h"
#include "gui/settings.h"
#include "gui_support.h"
#include "sync/store.h"
#include "testing/fake_mealie.h"

namespace cartly::testing {
namespace {

class ConnectTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    server_.addUser("alice", "secret");
  }

  void fillIn(MainWindow& w, const char* password) {
    // Typed, so that the fields are stored as the user would store them.
    w.serverTab()->server->clear();
    QTest::keyClicks(w.serverTab()->server, QString::fromStdString(server_.url()));
    w.serverTab()->userName->clear();
    QTest::keyClicks(w.serverTab()->userName, "alice");
    w.serverTab()->password->setText(password);
  }

  // Runs Connect and waits for its last step.
  void connectAndWait(MainWindow& w) {
    QSignalSpy done(&w, &MainWindow::connectFinished);
    w.serverTab()->connect->click();
    EXPECT_FALSE(w.serverTab()->connect->isEnabled());
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  }

  std::optional<List> serverList(const std::string& name) {
    for (const auto& list : server_.lists()) {
      if (list.Name == name) return list;
    }
    return std::nullopt;
  }

  FakeMealie server_;
};

TEST_F(ConnectTest, ConnectSignsInSynchronisesAndShowsTheLists) {
  server_.putList(makeList("Groceries", {"milk"}));
  MainWindow& w = startWindow();
  fillIn(w, "secret");
  connectAndWait(w);

  Settings settings;
  EXPECT_TRUE(w.store()->IsOnline);
  EXPECT_TRUE(w.onlineAction()->isChecked());
  EXPECT_FALSE(settings.boolean(kOnline).value());  // not written by Connect
  EXPECT_EQ(settings.integer(kSelectedTab).value(), MainWindow::kListsTab);
  EXPECT_EQ(w.tabs()->currentIndex(), MainWindow::kListsTab);
  EXPECT_TRUE(w.serverTab()->connect->isEnabled());
  EXPECT_EQ(w.cachedListNames(), std::vector<std::string>{"Groceries"});
  EXPECT_EQ(w.errorDialog(), nullptr);

  // "Online" was false: the next "Is online" turns it on, the second goes off.
  w.onlineAction()->trigger();
  EXPECT_TRUE(settings.boolean(kOnline).value());
  EXPECT_TRUE(w.onlineAction()->isChecked());
  EXPECT_TRUE(w.store()->IsOnline);
  w.onlineAction()->trigger();
  EXPECT_FALSE(settings.boolean(kOnline).value());
  EXPECT_FALSE(w.onlineAction()->isChecked());
  EXPECT_FALSE(w.store()->IsOnline);
}

TEST_F(ConnectTest, WrongPasswordShowsTheErrorAndChangesNothing) {
  MainWindow& w = startWindow();
  fillIn(w, "wrong");
  connectAndWait(w);

  ASSERT_NE(w.errorDialog(), nullptr);
  EXPECT_EQ(w.errorDialog()->text(), QStringLiteral("failure to authenticate against server"));
  EXPECT_TRUE(w.serverTab()->connect->isEnabled());
  EXPECT_FALSE(w.store()->IsOnline);
  EXPECT_FALSE(w.onlineAction()->isChecked());
  EXPECT_EQ(w.tabs()->currentIndex(), MainWindow::kServerTab);
  EXPECT_EQ(Settings().integer(kSelectedTab).value(), 0);
}

TEST_F(ConnectTest, WindowKeepsWorkingWhileTheServerIsSlow) {
  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging(), 1);
  MainWindow& w = startWindow();
  fillIn(w, "secret");
  QSignalSpy done(&w, &MainWindow::connectFinished);
  w.serverTab()->connect->click();
  ASSERT_TRUE(server_.waitForRequests(1));

  // The event loop still runs: a timer fires and an action works meanwhile.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  ASSERT_TRUE(waitFor([&] { return fired; }));
  w.addListAction("Groceries");
  EXPECT_EQ(w.cachedListNames(), std::vector<std::string>{"Groceries"});
  // Enter in the password does not start a second Connect.
  QTest::keyClick(w.serverTab()->password, Qt::Key_Return);
  EXPECT_FALSE(w.serverTab()->connect->isEnabled());
  EXPECT_EQ(done.count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.requestsTo("/api/auth/token").size(), 1u);

  server_.releaseHangs();
  ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  EXPECT_TRUE(w.serverTab()->connect->isEnabled());
}

TEST_F(ConnectTest, EditsReachTheServerAndServerEditsReachTheWindow) {
  MainWindow& w = startWindow();
  fillIn(w, "secret");
  connectAndWait(w);

  w.addListAction("Groceries");
  w.syncNowAction()->trigger();
  ASSERT_TRUE(waitFor([&] { return serverList("Groceries").has_value(); }));
  ASSERT_TRUE(waitFor([&] { return w.store()->Lists().at("Groceries").ID >= 0; }));

  w.chooseList("Groceries");
  w.addItemAction("milk");
  w.addItemAction("eggs");
  w.tickItem(0, true);  // "eggs" sorts first
  w.syncNowAction()->trigger();
  ASSERT_TRUE(waitFor([&] {
    auto list = serverList("Groceries");
    return list && texts(*list).size() == 2 &&
           std::ranges::count(texts(*list), std::string("+eggs")) == 1;
  }));

  // Someone edits the list on the server; the next synchronisation shows it.
  List changed = *serverList("Groceries");
  changed.Items.push_back(Item{.Title = "", .Text = "bread", .Quantity = 1, .Checked = false});
  server_.putList(changed);
  w.syncNowAction()->trigger();
  ASSERT_TRUE(waitFor(
      [&] { return std::ranges::count(texts(w.cachedList()), std::string("bread")) == 1; }));
  EXPECT_EQ(texts(w.cachedList()), (std::vector<std::string>{"bread", "milk", "+eggs"}));
}

TEST_F(ConnectTest, EditsMadeOfflineAreSentLaterAcrossARestart) {
  {
    MainWindow& w = startWindow();
    fillIn(w, "secret");
    connectAndWait(w);
    w.onlineAction()->trigger();  // "Online" was false: this turns it on
    w.onlineAction()->trigger();  // and this goes offline
    ASSERT_FALSE(w.store()->IsOnline);

    w.addListAction("Camping");
    w.chooseList("Camping");
    w.addItemAction("tent");
    w.addItemAction("stove");
    w.tickItem(0, true);
    ASSERT_FALSE(serverList("Camping"));
    closeWindows();
  }
  // The next start is offline ("Online" false); Connect sends the queue.
  MainWindow& w = startWindow();
  EXPECT_FALSE(w.store()->IsOnline);
  EXPECT_EQ(w.serverTab()->server->text(), QString::fromStdString(server_.url()));
  w.serverTab()->password->setText("secret");
  connectAndWait(w);
  auto list = serverList("Camping");
  ASSERT_TRUE(list);
  auto items = texts(*list);
  std::ranges::sort(items);
  EXPECT_EQ(items, (std::vector<std::string>{"+stove", "tent"}));
  EXPECT_EQ(w.cachedListNames(), std::vector<std::string>{"Camping"});
}

}  // namespace
}  // namespace cartly::testing
