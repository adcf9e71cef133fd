// Connect against the fake Mealie server, and the window end to end: edits
// made in the window reach the server, the server's edits reach the window,
// also when the edits were made offline.
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <string_view>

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
    Widgets ui(w);
    ui.server->clear();
    QTest::keyClicks(ui.server, QString::fromStdString(server_.url()));
    ui.userName->clear();
    QTest::keyClicks(ui.userName, "alice");
    ui.password->setText(password);
  }

  // Runs Connect and waits for its last step.
  void connectAndWait(MainWindow& w) {
    Widgets ui(w);
    QSignalSpy done(&w, &MainWindow::connectFinished);
    ui.connect->click();
    EXPECT_FALSE(ui.connect->isEnabled());
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  }

  std::optional<List> serverList(const std::string& name) {
    for (const auto& list : server_.lists()) {
      if (list.name == name) return list;
    }
    return std::nullopt;
  }

  FakeMealie server_;
};

TEST_F(ConnectTest, ConnectSignsInSynchronisesAndShowsTheLists) {
  server_.putList(makeList("Groceries", {"milk"}));
  MainWindow& w = startWindow();
  Widgets ui(w);
  fillIn(w, "secret");
  connectAndWait(w);

  Settings settings;
  EXPECT_TRUE(w.session().store()->isOnline());
  EXPECT_FALSE(ui.workOffline->isChecked());
  EXPECT_TRUE(settings.boolean(kOnline).value());  // remembered for the next start
  EXPECT_EQ(settings.integer(kSelectedTab).value(), ListSession::kListsTab);
  EXPECT_EQ(ui.page(), ListSession::kListsTab);
  EXPECT_TRUE(ui.connect->isEnabled());
  EXPECT_EQ(w.session().names(), std::vector<std::string>{"Groceries"});
  EXPECT_EQ(ui.listRows(), 1);
  EXPECT_EQ(ui.errorDialog(), nullptr);

  // The mark agrees with the store: the next "Work offline" goes offline.
  ui.workOffline->trigger();
  EXPECT_FALSE(settings.boolean(kOnline).value());
  EXPECT_TRUE(ui.workOffline->isChecked());
  EXPECT_FALSE(w.session().store()->isOnline());
}

// Enter in the address or the password connects, on the sign-in page and in
// the Server settings dialog, which a Connect that signs in closes.
TEST_F(ConnectTest, EnterInTheAddressOrThePasswordConnects) {
  server_.putList(makeList("Groceries", {"milk"}));
  MainWindow& w = startWindow();
  Widgets ui(w);
  fillIn(w, "wrong");
  struct Case {
    QLineEdit* field;
    const char* password;
    bool settingsOpen;
    bool online;
  } cases[] = {
      {ui.server, "wrong", false, false},
      {ui.password, "secret", false, true},
      {ui.server, "secret", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field->objectName().toStdString() + " " + c.password);
    if (c.settingsOpen) child<QAction>(w, "serverSettings")->trigger();
    ui.password->setText(c.password);
    QSignalSpy done(&w, &MainWindow::connectFinished);
    QTest::keyClick(c.field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(done.count(), 1);  // one Connect for one Enter
    EXPECT_EQ(w.session().syncStatus().state == SyncState::kOnline, c.online);
    EXPECT_EQ(ui.page(), c.online ? ListSession::kListsTab : ListSession::kServerTab);
    if (auto* error = ui.errorDialog(); error && error->isVisible()) error->accept();
  }
  EXPECT_FALSE(child<QDialog>(w, "serverSettings")->isVisible());
  EXPECT_EQ(ui.listRows(), 1);
}

TEST_F(ConnectTest, WrongPasswordShowsTheErrorAndChangesNothing) {
  MainWindow& w = startWindow();
  Widgets ui(w);
  fillIn(w, "wrong");
  connectAndWait(w);

  ASSERT_NE(ui.errorDialog(), nullptr);
  EXPECT_TRUE(ui.errorDialog()->text().contains("user name or password"))
      << ui.errorDialog()->text().toStdString();
  EXPECT_TRUE(ui.connect->isEnabled());
  // Online as before (nobody chose "Work offline"), and not connected.
  EXPECT_TRUE(w.session().store()->isOnline());
  EXPECT_FALSE(ui.workOffline->isChecked());
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Not connected"));
  EXPECT_EQ(ui.page(), ListSession::kServerTab);
  EXPECT_EQ(Settings().integer(kSelectedTab).value(), 0);
}

TEST_F(ConnectTest, WindowKeepsWorkingWhileTheServerIsSlow) {
  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging(), 1);
  MainWindow& w = startWindow();
  Widgets ui(w);
  fillIn(w, "secret");
  QSignalSpy done(&w, &MainWindow::connectFinished);
  ui.connect->click();
  // Mealie's about first, then the token request that hangs.
  ASSERT_TRUE(server_.waitForRequestsTo("/api/auth/token", 1));

  // The event loop still runs: a timer fires and an action works meanwhile.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  ASSERT_TRUE(waitFor([&] { return fired; }));
  ui.addList->setText("Groceries");
  QTest::keyClick(ui.addList, Qt::Key_Return);
  EXPECT_EQ(ui.listRows(), 1);
  // Enter in the password does not start a second Connect.
  QTest::keyClick(ui.password, Qt::Key_Return);
  EXPECT_FALSE(ui.connect->isEnabled());
  EXPECT_EQ(done.count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.requestsTo("/api/auth/token").size(), 1u);

  server_.releaseHangs();
  ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  EXPECT_TRUE(ui.connect->isEnabled());
}

// Connect turns into Cancel while it runs; a Cancel puts everything back as
// it was at once and drops the late answer.
TEST_F(ConnectTest, CancelEndsConnectAtOnce) {
  server_.putList(makeList("Groceries", {"milk"}));
  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging(), 1);
  MainWindow& w = startWindow();
  w.show();
  Widgets ui(w);
  auto* cancel = child<QPushButton>(w, "cancelConnect");
  EXPECT_FALSE(cancel->isVisibleTo(&w));
  fillIn(w, "secret");
  QSignalSpy done(&w, &MainWindow::connectFinished);
  ui.connect->click();
  // Mealie's about first, then the token request that hangs.
  ASSERT_TRUE(server_.waitForRequestsTo("/api/auth/token", 1));
  EXPECT_TRUE(cancel->isVisibleTo(&w));
  EXPECT_FALSE(ui.connect->isVisibleTo(&w));

  cancel->click();
  EXPECT_EQ(done.count(), 1);
  EXPECT_TRUE(ui.connect->isVisibleTo(&w));
  EXPECT_TRUE(ui.connect->isEnabled());
  EXPECT_FALSE(cancel->isVisibleTo(&w));
  EXPECT_EQ(child<QLabel>(w, "notice")->text(), QStringLiteral("Connect cancelled."));
  // As before the Connect: online, never switched off.
  EXPECT_FALSE(ui.workOffline->isChecked());
  EXPECT_TRUE(Settings().boolean(kOnline, true).value());

  // The sign-in, cut off by the Cancel, ends soon after; what it brings
  // back shows nowhere.
  EXPECT_FALSE(waitFor([&] { return ui.listRows() > 0 || ui.errorDialog() != nullptr; },
                       std::chrono::seconds(2)));
  EXPECT_EQ(ui.page(), ListSession::kServerTab);
  server_.releaseHangs();

  // And Connect works again.
  connectAndWait(w);
  EXPECT_EQ(ui.listRows(), 1);
  EXPECT_FALSE(ui.workOffline->isChecked());
}

// A server that takes the connection and never answers holds Connect for one
// budget in all (the sign-in and the version question share it), and then
// says it took too long.
TEST_F(ConnectTest, HangingServerEndsConnectWithinOneBudget) {
  server_.inject("", "", FakeMealie::Fault::hanging());
  MainWindow& w = startWindow();
  Widgets ui(w);
  fillIn(w, "secret");
  QSignalSpy done(&w, &MainWindow::connectFinished);
  ui.connect->click();
  ASSERT_TRUE(waitFor([&] { return done.count() == 1; }, std::chrono::seconds(15)));
  server_.releaseHangs();
  ASSERT_NE(ui.errorDialog(), nullptr);
  EXPECT_TRUE(ui.errorDialog()->text().contains("took too long"))
      << ui.errorDialog()->text().toStdString();
  EXPECT_FALSE(ui.workOffline->isChecked());
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Not connected"));
}

TEST_F(ConnectTest, EditsReachTheServerAndServerEditsReachTheWindow) {
  MainWindow& w = startWindow();
  Widgets ui(w);
  ListSession& session = w.session();
  fillIn(w, "secret");
  connectAndWait(w);

  session.addList("Groceries");
  ui.syncNow->trigger();
  ASSERT_TRUE(waitFor([&] { return serverList("Groceries").has_value(); }));
  ASSERT_TRUE(waitFor([&] { return session.store()->lists().at("Groceries").id >= 0; }));

  session.chooseList("Groceries");
  session.addItem("milk");
  session.addItem("eggs");
  session.tick(0, true);  // "eggs" sorts first
  ui.syncNow->trigger();
  ASSERT_TRUE(waitFor([&] {
    auto list = serverList("Groceries");
    return list && texts(*list).size() == 2 &&
           std::ranges::count(texts(*list), std::string("+eggs")) == 1;
  }));

  // Someone edits the list on the server; the next synchronisation shows it.
  List changed = *serverList("Groceries");
  changed.items.push_back(Item{.title = "", .text = "bread", .quantity = 1, .checked = false});
  server_.putList(changed);
  ui.syncNow->trigger();
  ASSERT_TRUE(waitFor([&] { return ui.itemRows() == 3; }));
  EXPECT_EQ(texts(session.shownList()), (std::vector<std::string>{"bread", "milk", "+eggs"}));
  EXPECT_EQ(ui.itemText(0), QStringLiteral("bread"));
}

TEST_F(ConnectTest, EditsMadeOfflineAreSentLaterAcrossARestart) {
  {
    MainWindow& w = startWindow();
    Widgets ui(w);
    ListSession& session = w.session();
    fillIn(w, "secret");
    connectAndWait(w);
    ui.workOffline->trigger();  // Connect stored "Online": this goes offline
    ASSERT_FALSE(session.store()->isOnline());

    session.addList("Camping");
    session.chooseList("Camping");
    session.addItem("tent");
    session.addItem("stove");
    session.tick(0, true);
    ASSERT_FALSE(serverList("Camping"));
    closeWindows();
  }
  // The next start is offline ("Online" false); Connect sends the queue.
  MainWindow& w = startWindow();
  Widgets ui(w);
  EXPECT_FALSE(w.session().store()->isOnline());
  EXPECT_EQ(ui.server->text(), QString::fromStdString(server_.url()));
  ui.password->setText("secret");
  connectAndWait(w);
  auto list = serverList("Camping");
  ASSERT_TRUE(list);
  auto items = texts(*list);
  std::ranges::sort(items);
  EXPECT_EQ(items, (std::vector<std::string>{"+stove", "tent"}));
  EXPECT_EQ(w.session().names(), std::vector<std::string>{"Camping"});
}

// Three traps a first user fell into, end to end against the server.
TEST_F(ConnectTest, FirstUserTrapsNoLongerLoseData) {
  const int64_t party = server_.putList(makeList("Party", {"cake", "balloons", "candles"}));
  server_.putList(makeList("Hardware", {"Bulk 106", "Bulk 99", "Bulk 61", "Bulk 9"}));
  MainWindow& w = startWindow();
  Widgets ui(w);
  fillIn(w, "secret");
  connectAndWait(w);

  // A list named like one there is selects that one; nothing is hidden or
  // overwritten at the next synchronisation.
  QTest::keyClicks(ui.addList, "Party");
  QTest::keyClick(ui.addList, Qt::Key_Return);
  EXPECT_EQ(ui.listRows(), 2);
  EXPECT_EQ(w.session().shownList().name, "Party");
  EXPECT_EQ(child<QLabel>(w, "notice")->text(),
            QStringLiteral("Party already exists; it is selected."));
  ui.syncNow->trigger();
  ASSERT_TRUE(waitFor([&] {
    return w.session().syncStatus().lastSynced.has_value() &&
           w.session().syncStatus().changesWaiting == 0;
  }));
  ASSERT_EQ(server_.lists().size(), 2u);
  EXPECT_EQ(serverList("Party")->items.size(), 3u);

  // Equal sort keys come in one order, numbers as numbers, whatever the
  // server's order and however often it is synchronised.
  w.session().chooseList("Hardware");
  const std::vector<std::string> order{"Bulk 9", "Bulk 61", "Bulk 99", "Bulk 106"};
  auto rows = [&] {
    std::vector<std::string> texts;
    for (int i = 0; i < ui.itemRows(); ++i) texts.push_back(ui.itemText(i).toStdString());
    return texts;
  };
  EXPECT_EQ(rows(), order);
  for (int i = 0; i < 3; ++i) {
    const auto before = w.session().syncStatus().lastSynced;
    ui.syncNow->trigger();
    ASSERT_TRUE(waitFor([&] { return w.session().syncStatus().lastSynced != before; }));
    EXPECT_EQ(rows(), order);
  }

  // Items added offline to a list that is then deleted on the server: the
  // user is asked, and "Re-create the list" brings them back to the server.
  w.session().chooseList("Party");
  ui.workOffline->trigger();
  ASSERT_FALSE(w.session().store()->isOnline());
  for (const char* item : {"plates", "cups", "napkins"}) {
    QTest::keyClicks(ui.addItem, item);
    QTest::keyClick(ui.addItem, Qt::Key_Return);
  }
  server_.removeList(party);
  ui.workOffline->trigger();
  QMessageBox* gone = nullptr;
  ASSERT_TRUE(waitFor([&] { return (gone = ui.goneListDialog()) != nullptr; }));
  for (const char* item : {"plates", "cups", "napkins"}) {
    EXPECT_TRUE(gone->text().contains(item)) << gone->text().toStdString();
  }
  child<QPushButton>(*gone, "recreateList")->click();
  ASSERT_TRUE(waitFor([&] {
    auto back = serverList("Party");
    return back && back->items.size() == 6u;
  }));
  EXPECT_EQ(ui.errorDialog(), nullptr);
}

// The address as typed, and what the window says of it: the root a Mealie
// serves from signs in whatever page of it was pasted; a missing scheme is
// asked about, never guessed, and the offer is a button away; an address
// where no Mealie answers is named so, and a page gets no password.
TEST_F(ConnectTest, AddressesAreNamedForWhatTheyAre) {
  FakeMealie site;  // a web server that isn't Mealie: a page for everything
  FakeMealie::Fault page = FakeMealie::Fault::answer(200, "<!doctype html><title>Home</title>");
  page.contentType = "text/html";
  site.inject("", "", page);
  FakeMealie nothing;  // answers, and has nothing at any path
  nothing.inject("", "", FakeMealie::Fault::answer(404, R"({"detail":"Not Found"})"));
  const std::string host = server_.url().substr(std::string_view("http://").size());
  const std::string notMealie = "This address answers, but it isn't a Mealie server.";
  struct Case {
    std::string typed;
    std::string said;  // empty: signed in, no dialog
  } cases[] = {
      {server_.url() + "/", ""},
      {server_.url() + "/g/home/shopping-lists", ""},
      {host, "The server address " + host + " doesn't say how to reach it. Did you mean https://" +
                 host + "?"},
      {site.url(), notMealie},
      {nothing.url(), notMealie},
  };
  MainWindow& w = startWindow();
  Widgets ui(w);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ui.server->setText(QString::fromStdString(c.typed));
    ui.userName->setText("alice");
    ui.password->setText("secret");
    QSignalSpy done(&w, &MainWindow::connectFinished);
    ui.connect->click();
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    if (c.said.empty()) {
      EXPECT_EQ(ui.errorDialog(), nullptr);
      EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Online"));
      continue;
    }
    ASSERT_NE(ui.errorDialog(), nullptr);
    EXPECT_EQ(ui.errorDialog()->text().toStdString(), c.said);
    ui.errorDialog()->done(0);
    ASSERT_TRUE(waitFor([&] { return ui.errorDialog() == nullptr; }));
  }
  EXPECT_TRUE(site.requestsTo("/api/auth/token").empty());
  EXPECT_EQ(site.requestCount(), 1u);  // about, and nothing after it
}

// On a first start nothing is switched off: "Work offline" is not ticked
// while the status says "Not connected"; it is the user's to tick.
// A failed first Connect is "Not connected" with the reason, and the
// address offered for one without a scheme is a button away.
TEST_F(ConnectTest, WorkOfflineIsOffUntilTheUserSwitchesItOn) {
  MainWindow& w = startWindow();
  Widgets ui(w);
  EXPECT_FALSE(ui.workOffline->isChecked());
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Not connected"));

  const std::string host = server_.url().substr(std::string_view("http://").size());
  ui.server->setText(QString::fromStdString(host));
  ui.userName->setText("alice");
  ui.password->setText("secret");
  QSignalSpy done(&w, &MainWindow::connectFinished);
  ui.connect->click();
  ASSERT_TRUE(waitFor([&] { return done.count() == 1 && ui.errorDialog() != nullptr; }));
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Not connected"));
  EXPECT_FALSE(ui.workOffline->isChecked());
  auto* use = child<QPushButton>(*ui.errorDialog(), "useSuggestion");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->text().toStdString(), "Use https://" + host);
  use->click();
  // The fake speaks plain HTTP: this Connect fails, but it went there.
  ASSERT_TRUE(waitFor([&] { return done.count() == 2; }));
  EXPECT_EQ(signIns_, 1);
  EXPECT_EQ(Settings().text(kServerUrl).value().toStdString(), "https://" + host);
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Not connected"));

  ui.workOffline->trigger();
  EXPECT_TRUE(ui.workOffline->isChecked());
  EXPECT_FALSE(Settings().boolean(kOnline, true).value());
}

// While the server is gone, the window asks cheaply and is back within 5 s
// of the server's return, with no synchronisation of its own to wait for.
TEST_F(ConnectTest, BackWithinFiveSecondsOfTheServersReturn) {
  auto gone = std::make_unique<FakeMealie>(0, MealieApi::kV2);
  gone->addUser("alice", "secret");
  const int port = gone->port();
  const std::string url = gone->url();
  WindowDeps d = deps();
  d.flushInterval = std::chrono::hours(1);  // no timed synchronisation to help
  d.pollInterval = std::chrono::hours(1);
  MainWindow& w = startWindow(std::move(d));
  Widgets ui(w);
  ui.server->setText(QString::fromStdString(url));
  ui.userName->setText("alice");
  ui.password->setText("secret");
  connectAndWait(w);
  auto* state = child<QLabel>(w, "syncState");
  ASSERT_EQ(state->text(), QStringLiteral("Online"));

  gone.reset();
  w.session().store()->requestSync();
  ASSERT_TRUE(waitFor([&] { return state->text().startsWith("Offline since"); }));
  const QString since = state->text();
  EXPECT_TRUE(w.session().probePending());

  FakeMealie back(port, MealieApi::kV2);
  back.addUser("alice", "secret");
  const auto returned = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      waitFor([&] { return state->text() == QStringLiteral("Online"); }, std::chrono::seconds(5)))
      << state->text().toStdString() << " (was " << since.toStdString() << ")";
  EXPECT_LT(std::chrono::steady_clock::now() - returned, std::chrono::seconds(5));
  EXPECT_FALSE(back.requestsTo("/api/app/about").empty());
}

}  // namespace
}  // namespace cartly::testing
