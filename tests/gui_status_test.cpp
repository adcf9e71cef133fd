// The status bar: the words for each sync state, the details behind an
// error, and the states as the fake server drives them (slow, down, wrong
// password, back up) without a dialog for what the user did not ask for.
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>

#include "gui/messages.h"
#include "gui/settings.h"
#include "gui/sync_status_bar.h"
#include "gui_support.h"
#include "sync/store.h"
#include "testing/fake_mealie.h"

namespace cartly::testing {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

// What the bar shows, as one line: the visible parts in order.
std::string shown(const QStatusBar& bar) {
  std::string line;
  auto add = [&](const QString& text) {
    if (!line.empty()) line += " | ";
    line += text.toStdString();
  };
  if (child<QProgressBar>(bar, "syncBusy")->isVisibleTo(&bar)) add("[busy]");
  for (const char* name : {"syncState", "changesSaving", "changesWaiting", "lastSynced"}) {
    auto* label = child<QLabel>(bar, name);
    if (label->isVisibleTo(&bar)) add(label->text());
  }
  auto* error = child<QToolButton>(bar, "syncError");
  if (error->isVisibleTo(&bar)) add("! " + error->text());
  return line;
}

SyncStatus status(SyncState state, int waiting = 0,
                  std::optional<system_clock::time_point> synced = std::nullopt,
                  std::optional<UserError> error = std::nullopt) {
  SyncStatus s;
  s.state = state;
  s.changesWaiting = waiting;
  s.lastSynced = synced;
  s.lastError = std::move(error);
  return s;
}

using StatusBarTest = GuiTest;

TEST_F(StatusBarTest, WordsForEachState) {
  const auto now = system_clock::now();
  const UserError down{.cause = ErrorCause::kUnreachable,
                       .serverUrl = "http://host:9000",
                       .details = "GET http://host:9000/api: Failed to connect"};
  // 14:02 today, and a day before it, in a locale of 24-hour times.
  const QLocale wasDefault;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  const QDateTime today(QDate::currentDate(), QTime(14, 2));
  const auto timePoint = [](const QDateTime& t) {
    return system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
  };
  const auto at1402 = timePoint(today);
  const auto dayBefore = timePoint(today.addDays(-1));
  const QString yesterday = QLocale().toString(today.addDays(-1).date(), QLocale::ShortFormat);
  auto offlineSince = [&](system_clock::time_point since, int waiting = 0) {
    SyncStatus s = status(SyncState::kOffline, waiting, now - 5min, down);
    s.offlineSince = since;
    return s;
  };
  auto saving = [&](int changes) {
    SyncStatus s = status(SyncState::kOnline, 1, now - 10s);
    s.changesSaving = changes;
    return s;
  };
  struct Case {
    SyncStatus status;
    std::string line;
  } cases[] = {
      {status(SyncState::kWorkingOffline), "Working offline"},
      {status(SyncState::kWorkingOffline, 2, now - 125s),
       "Working offline | 2 changes waiting | synced 2 min ago"},
      {status(SyncState::kNotConnected), "Not connected"},
      {status(SyncState::kConnecting), "[busy] | Connecting…"},
      {status(SyncState::kOnline, 1, now - 10s), "Online | 1 change waiting | synced just now"},
      {status(SyncState::kOnline, 3, now - 125s), "Online | 3 changes waiting | synced 2 min ago"},
      // A failure since the last success: "synced" is no longer news.
      {offlineSince(at1402, 2),
       "Offline since 14:02 | 2 changes waiting | ! Can't reach the server at http://host:9000."},
      {offlineSince(dayBefore), "Offline since " + yesterday.toStdString() +
                                    " 14:02 | ! Can't reach the server at http://host:9000."},
      {saving(1), "Online | saving 1 change… | 1 change waiting | synced just now"},
      {saving(12), "Online | saving 12 changes… | 1 change waiting | synced just now"},
  };
  SyncStatusBar bar;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    bar.setStatus(c.status);
    EXPECT_EQ(shown(bar), c.line);
  }
  QLocale::setDefault(wasDefault);
}

// At the window's narrowest the texts are cut short, never lost: the error
// and the notice have their whole in the tooltip, and a click on the notice
// shows it whole.
TEST_F(StatusBarTest, TextsCutShortAreWholeInTheirTooltips) {
  // As narrow as the window folded into one pane is likely to be.
  const QSize narrowest(420, 640);
  QWidget window;
  window.resize(narrowest);
  auto* bar = new SyncStatusBar(&window);
  bar->setGeometry(0, 0, narrowest.width(), bar->sizeHint().height());
  const std::string longError =
      "Can't reach the server at https://mealie.a-rather-long-host-name.example.org:9443.";
  SyncStatus s =
      status(SyncState::kOffline, 12, std::nullopt,
             UserError{.cause = ErrorCause::kUnreachable,
                       .serverUrl = "https://mealie.a-rather-long-host-name.example.org:9443",
                       .details = "GET x: Failed to connect"});
  s.offlineSince = system_clock::now();
  bar->setStatus(s);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* error = child<QToolButton>(*bar, "syncError");
  const QString whole = QString::fromStdString(longError);
  EXPECT_LT(error->width(), error->fontMetrics().horizontalAdvance(whole));  // it is cut
  EXPECT_TRUE(error->toolTip().contains(whole)) << error->toolTip().toStdString();

  const QString notice = QStringLiteral(
      "The password was not remembered (the keyring's prompt was cancelled, or it refused it): "
      "you'll be asked for it at the next start.");
  bar->showNotice(notice);
  auto* label = child<QLabel>(*bar, "notice");
  EXPECT_LT(label->width(), label->fontMetrics().horizontalAdvance(notice));
  EXPECT_EQ(label->toolTip(), notice);
  QTest::mouseClick(label, Qt::LeftButton);
  const auto boxes = window.findChildren<QMessageBox*>(QStringLiteral("errorDetails"));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->text(), notice);
}

TEST_F(StatusBarTest, SyncedAgoRounds) {
  const auto now = system_clock::now();
  const std::pair<system_clock::duration, const char*> cases[] = {
      {0s, "synced just now"},      {59s, "synced just now"},   {60s, "synced 1 min ago"},
      {59min, "synced 59 min ago"}, {61min, "synced 1 h ago"},  {23h, "synced 23 h ago"},
      {25h, "synced 1 day ago"},    {50h, "synced 2 days ago"},
  };
  for (const auto& [age, text] : cases) {
    EXPECT_EQ(SyncStatusBar::syncedAgo(now - age, now).toStdString(), text);
  }
}

TEST_F(StatusBarTest, ClickingTheErrorShowsItsDetailsOnce) {
  QWidget window;
  auto* bar = new SyncStatusBar(&window);
  bar->setStatus(status(SyncState::kOnline, 0, std::nullopt,
                        UserError{.cause = ErrorCause::kTimeout,
                                  .details = "GET /api/households/shopping/lists: timeout"}));
  window.show();
  auto* error = child<QToolButton>(*bar, "syncError");
  error->click();
  error->click();
  const auto boxes = window.findChildren<QMessageBox*>(QStringLiteral("errorDetails"));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->text(), QStringLiteral("The server took too long to answer."));
  EXPECT_EQ(boxes[0]->informativeText(),
            QStringLiteral("GET /api/households/shopping/lists: timeout"));

  // A notice takes the error's place for a while, then the error is back.
  bar->showNotice(Messages::noticeText({.kind = Notice::Kind::kListExists, .listName = "Party"}));
  EXPECT_EQ(child<QLabel>(*bar, "notice")->text(),
            QStringLiteral("Party already exists; it is selected."));
  EXPECT_FALSE(error->isVisibleTo(bar));
}

class StatusServerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    server_.addUser("alice", "secret");
    server_.putList(makeList("Groceries", {"milk", "eggs"}));
  }
  void connect(MainWindow& w) {
    Widgets ui(w);
    ui.server->setText(QString::fromStdString(server_.url()));
    ui.userName->setText("alice");
    ui.password->setText("secret");
    ui.connect->click();
  }
  FakeMealie server_;
};

TEST_F(StatusServerTest, FollowsTheServerSlowDownRefusingAndBackUp) {
  MainWindow& w = startWindow();
  Widgets ui(w);
  auto* bar = child<QStatusBar>(w, "syncStatus");
  EXPECT_EQ(shown(*bar), "Not connected");

  // Slow: Connect shows it is busy, and the window keeps answering.
  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging(), 1);
  QSignalSpy done(&w, &MainWindow::connectFinished);
  connect(w);
  ASSERT_TRUE(waitFor([&] { return shown(*bar) == "[busy] | Connecting…"; }));
  ASSERT_TRUE(server_.waitForRequestsTo("/api/auth/token", 1));  // released only once it hangs
  server_.releaseHangs();
  ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  ASSERT_TRUE(waitFor([&] { return shown(*bar) == "Online | synced just now"; })) << shown(*bar);

  // Down: the background synchronisation fails into the status bar, and a
  // change made meanwhile waits.
  server_.inject("", "", FakeMealie::Fault::answer(503));
  w.session().chooseList("Groceries");
  w.session().tick(0, true);
  w.session().store()->requestSync();
  ASSERT_TRUE(waitFor([&] { return shown(*bar).find("! ") != std::string::npos; })) << shown(*bar);
  EXPECT_NE(shown(*bar).find("1 change waiting"), std::string::npos) << shown(*bar);
  EXPECT_EQ(shown(*bar).find("sync Lists"), std::string::npos) << shown(*bar);
  EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 0u);

  // Wrong password: the server no longer takes the stored credentials.
  server_.clearFaults();
  server_.inject("", "",
                 FakeMealie::Fault::answer(401, R"({"detail":"Unable to validate credentials"})"));
  w.session().store()->requestSync();
  ASSERT_TRUE(waitFor([&] {
    return shown(*bar).find("user name or password") != std::string::npos;
  })) << shown(*bar);
  EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 0u);

  // Back up: the change goes out and the error is gone.
  server_.clearFaults();
  w.session().store()->requestSync();
  ASSERT_TRUE(waitFor([&] { return shown(*bar) == "Online | synced just now"; })) << shown(*bar);
  EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 0u);
}

// With no secret store (none answers in this test), the next start asks
// for the password beside its field and signs in nowhere, rather than
// telling of a refusal; the Connect after it says the password can't be
// remembered.
TEST_F(StatusServerTest, WithoutASecretStoreTheStartAsksForThePassword) {
  Settings settings;
  ASSERT_TRUE(settings.setBoolean(kOnline, true));
  ASSERT_TRUE(settings.setText(kServerUrl, QString::fromStdString(server_.url())));
  ASSERT_TRUE(settings.setText(kUserName, "alice"));
  ASSERT_TRUE(settings.setInteger(kSelectedTab, ListSession::kListsTab));
  MainWindow& w = startWindow();
  w.show();  // the password is read once the window is on screen
  Widgets ui(w);
  auto* bar = child<QStatusBar>(w, "syncStatus");
  auto* hint = child<QLabel>(w, "passwordHint");
  ASSERT_TRUE(waitFor([&] { return hint->isVisibleTo(&w); }));
  const std::string notRemembered =
      "Enter your password and Connect: it isn't remembered on this computer.";
  EXPECT_EQ(hint->text().toStdString(), notRemembered);
  EXPECT_EQ(ui.page(), ListSession::kServerTab);
  EXPECT_TRUE(ui.password->hasFocus());
  ASSERT_TRUE(waitFor([&] { return w.session().syncStatus().lastError.has_value(); }));
  EXPECT_EQ(shown(*bar), "Not connected | ! " + notRemembered);
  EXPECT_EQ(signIns_, 0);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 0u);

  QTest::keyClicks(ui.password, "secret");
  EXPECT_FALSE(hint->isVisibleTo(&w));
  QSignalSpy done(&w, &MainWindow::connectFinished);
  ui.connect->click();
  EXPECT_TRUE(hint->isVisibleTo(&w));
  EXPECT_TRUE(hint->text().contains("can't be remembered")) << hint->text().toStdString();
  ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  EXPECT_EQ(shown(*bar), "Online | synced just now");
}

// "Work offline" is what the status says, and with no server set up
// "Sync now" claims nothing: it says to Connect.
TEST_F(StatusServerTest, WorkOfflineAndSyncNowWithoutAServer) {
  MainWindow& w = startWindow();
  Widgets ui(w);
  auto* bar = child<QStatusBar>(w, "syncStatus");
  EXPECT_EQ(ui.workOffline->text(), QStringLiteral("Work offline"));
  ui.syncNow->trigger();
  ASSERT_TRUE(waitFor([&] { return ui.errorDialog() != nullptr; }));
  EXPECT_EQ(ui.errorDialog()->text(),
            QStringLiteral("Not connected to a server: use Connect in Server settings (Ctrl+,)."));
  EXPECT_EQ(
      shown(*bar),
      "Not connected | ! Not connected to a server: use Connect in Server settings (Ctrl+,).");

  connect(w);
  ASSERT_TRUE(waitFor([&] { return shown(*bar) == "Online | synced just now"; })) << shown(*bar);
  ui.workOffline->trigger();
  EXPECT_TRUE(ui.workOffline->isChecked());
  EXPECT_EQ(shown(*bar), "Working offline | synced just now");
  ui.workOffline->trigger();
  ASSERT_TRUE(waitFor([&] { return shown(*bar) == "Online | synced just now"; })) << shown(*bar);
}

TEST_F(GuiTest, AboutNamesTheServerOnceConnected) {
  FakeMealie server(0, MealieApi::kV2);
  server.addUser("alice", "secret");
  MainWindow& w = startWindow();
  Widgets ui(w);
  QSignalSpy done(&w, &MainWindow::connectFinished);
  ui.server->setText(QString::fromStdString(server.url()));
  ui.userName->setText("alice");
  ui.password->setText("secret");
  ui.connect->click();
  ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  ui.about->trigger();
  ASSERT_NE(ui.aboutDialog(), nullptr);
  EXPECT_TRUE(ui.aboutDialog()->informativeText().endsWith("\nConnected to Mealie v2.0.0"))
      << ui.aboutDialog()->informativeText().toStdString();
}

}  // namespace
}  // namespace cartly::testing
