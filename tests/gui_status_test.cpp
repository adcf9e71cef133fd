// The status bar: the words for each sync state, the details behind an
// error, and the states as the fake server drives them (slow, down, wrong
// password, back up) without a dialog for what the user did not ask for.
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>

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
  for (const char* name : {"syncState", "changesWaiting", "lastSynced"}) {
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
                       .summary = "Can't reach the server at http://host:9000.",
                       .details = "GET http://host:9000/api: Failed to connect"};
  struct Case {
    SyncStatus status;
    std::string line;
  } cases[] = {
      {status(SyncState::kOffline), "Offline"},
      {status(SyncState::kConnecting), "[busy] | Connecting…"},
      {status(SyncState::kOnline, 1, now - 10s), "Online | 1 change waiting | synced just now"},
      {status(SyncState::kOnline, 3, now - 125s), "Online | 3 changes waiting | synced 2 min ago"},
      {status(SyncState::kOnline, 0, now - 3h, down),
       "Online | synced 3 h ago | ! Can't reach the server at http://host:9000."},
      {status(SyncState::kOffline, 2), "Offline | 2 changes waiting"},
  };
  SyncStatusBar bar;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    bar.setStatus(c.status);
    EXPECT_EQ(shown(bar), c.line);
  }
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
                                  .summary = "The server took too long to answer.",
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
  bar->showNotice("Party already exists; it is selected.");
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
  EXPECT_EQ(shown(*bar), "Offline");

  // Slow: Connect shows it is busy, and the window keeps answering.
  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging(), 1);
  QSignalSpy done(&w, &MainWindow::connectFinished);
  connect(w);
  ASSERT_TRUE(waitFor([&] { return shown(*bar) == "[busy] | Connecting…"; }));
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

TEST_F(StatusServerTest, StartUpShowsTheStoredListsWhileTheServerHangs) {
  {
    MainWindow& earlier = startWindow();
    earlier.session().addList("Stored");
    closeWindows();
  }
  // A user who was online, with a server that takes the sign-in and never
  // answers.
  Settings settings;
  ASSERT_TRUE(settings.setBoolean(kOnline, true));
  ASSERT_TRUE(settings.setText(kServerUrl, QString::fromStdString(server_.url())));
  ASSERT_TRUE(settings.setInteger(kSelectedTab, ListSession::kListsTab));
  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging(), 1);
  // No secret store answers here, and the window never signs in without a
  // password: the start-up's sign-ins (a token's, as no user name is set)
  // are made password sign-ins below the window, with a password the server
  // refuses.
  WindowDeps d = deps();
  d.signIn = [real = d.signIn](const std::string& url, const std::string&, const std::string&) {
    return real(url, "alice", "not the password");
  };
  MainWindow& w = startWindow(std::move(d));
  w.show();  // the password is read once the window is on screen
  Widgets ui(w);
  auto* bar = child<QStatusBar>(w, "syncStatus");
  // Everything stored is there while the sign-in waits, and the window
  // answers: a list chosen, an item added.
  EXPECT_EQ(ui.listRows(), 1);
  ASSERT_TRUE(waitFor([&] { return server_.requests().size() == 1; }));
  EXPECT_EQ(shown(*bar), "[busy] | Connecting… | 1 change waiting");
  w.session().chooseList("Stored");
  w.session().addItem("bread");
  EXPECT_EQ(ui.itemRows(), 1);
  EXPECT_TRUE(w.session().signingIn());

  // The answer that ends it is no sign-in: said in the bar (behind the
  // notice that no secret store answered, when none does), not a dialog.
  server_.releaseHangs();
  ASSERT_TRUE(waitFor([&] { return !w.session().signingIn(); }));
  auto* error = child<QToolButton>(*bar, "syncError");
  ASSERT_TRUE(waitFor([&] { return !error->text().isEmpty(); })) << shown(*bar);
  EXPECT_EQ(child<QLabel>(*bar, "changesWaiting")->text(), QStringLiteral("2 changes waiting"));
  EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 0u);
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
