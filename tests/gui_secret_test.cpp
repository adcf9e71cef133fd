// The password through a real Secret Service (run inside its own session bus
// with an unlocked keyring), and the start-up paths that need a password.
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolButton>

#include "gui/secret_store.h"
#include "gui/settings.h"
#include "gui_support.h"
#include "sync/store.h"
#include "testing/fake_mealie.h"

namespace cartly::testing {
namespace {

class SecretTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a session bus (run through tests/run-with-keyring.sh)";
    }
  }
  // The window's own secret store.
  static SecretStore& secretStore(const MainWindow& w) { return *w.findChild<SecretStore*>(); }
  void storePassword(const QString& password) {
    SecretStore store;
    store.write(password);
    ASSERT_TRUE(store.waitForWrites());
    ASSERT_TRUE(store.lastWrite()) << store.lastWrite().error().message();
  }
};

// Only a password the server took is stored, once Connect ends: a typed or
// refused one never reaches the secret store (whose first write may ask the
// user to make a keyring).
TEST_F(SecretTest, PasswordRoundTripStaysOutOfFiles) {
  FakeMealie server;
  server.addUser("alice", "pa55 w0rd!");
  {
    MainWindow& w = startWindow();
    Widgets ui(w);
    EXPECT_TRUE(ui.password->text().isEmpty());  // never stored: empty
    w.show();
    ui.server->setText(QString::fromStdString(server.url()));
    ui.userName->setText("alice");
    QSignalSpy done(&w, &MainWindow::connectFinished);
    QTest::keyClicks(ui.password, "wrong w0rd!");
    ui.connect->click();
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    ui.errorDialog()->close();
    ASSERT_TRUE(secretStore(w).waitForWrites());
    EXPECT_EQ(SecretStore().read().value(), QString());

    ui.password->clear();
    QTest::keyClicks(ui.password, "pa55 w0rd!");
    ui.connect->click();
    ASSERT_TRUE(waitFor([&] { return done.count() == 2; }));
    closeWindows();  // waits for the password to be stored
  }
  EXPECT_EQ(SecretStore().read().value(), QStringLiteral("pa55 w0rd!"));
  MainWindow& again = startWindow();
  again.show();  // the password is read once the window is on screen
  Widgets ui(again);
  // Read in the background: the field fills once the secret store answers.
  ASSERT_TRUE(waitFor([&] { return ui.password->text() == QStringLiteral("pa55 w0rd!"); }));
  EXPECT_EQ(ui.password->echoMode(), QLineEdit::Password);
  for (const auto& line : logs()) EXPECT_EQ(line.find("w0rd"), std::string::npos) << line;

  // Nor in any file of the home (settings, data).
  QDirIterator files(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("w0rd")) << file.fileName().toStdString();
  }
}

// A user who was online, with a server that takes the sign-in and never
// answers: everything stored is there and the window answers meanwhile.
TEST_F(SecretTest, StartUpShowsTheStoredListsWhileTheServerHangs) {
  FakeMealie server;
  server.addUser("alice", "secret");
  {
    MainWindow& earlier = startWindow();
    earlier.session().addList("Stored");
    closeWindows();
  }
  storePassword("not the password");
  Settings settings;
  ASSERT_TRUE(settings.setBoolean(kOnline, true));
  ASSERT_TRUE(settings.setText(kServerUrl, QString::fromStdString(server.url())));
  ASSERT_TRUE(settings.setText(kUserName, "alice"));
  ASSERT_TRUE(settings.setInteger(kSelectedTab, ListSession::kListsTab));
  server.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging(), 1);
  MainWindow& w = startWindow();
  w.show();  // the password is read once the window is on screen
  Widgets ui(w);
  EXPECT_EQ(ui.listRows(), 1);
  // Mealie's about, then the token request that hangs.
  ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2; }));
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Connecting…"));
  w.session().chooseList("Stored");
  w.session().addItem("bread");
  EXPECT_EQ(ui.itemRows(), 1);
  EXPECT_TRUE(w.session().signingIn());

  // The answer that ends it is a refusal: said in the bar and beside the
  // password, not in a dialog.
  server.releaseHangs();
  ASSERT_TRUE(waitFor([&] { return !w.session().signingIn(); }));
  auto* error = child<QToolButton>(w, "syncError");
  ASSERT_TRUE(waitFor([&] { return !error->text().isEmpty(); }));
  // The item's save may still be on its way to the disk: the count follows
  // once it lands.
  auto* waiting = child<QLabel>(w, "changesWaiting");
  (void)waitFor([&] { return waiting->text() == QStringLiteral("2 changes waiting"); });
  EXPECT_EQ(waiting->text(), QStringLiteral("2 changes waiting"));
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Not connected"));
  EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 0u);
}

TEST_F(SecretTest, StoredPasswordArrivesAfterTheWindowAndSignsIn) {
  FakeMealie server;
  server.addUser("alice", "secret");
  server.putList(makeList("Groceries", {"milk"}));
  storePassword("secret");
  Settings settings;
  ASSERT_TRUE(settings.setBoolean(kOnline, true));
  ASSERT_TRUE(settings.setText(kServerUrl, QString::fromStdString(server.url())));
  ASSERT_TRUE(settings.setText(kUserName, "alice"));
  ASSERT_TRUE(settings.setInteger(kSelectedTab, 1));

  // The window is there before the secret store has answered; the password
  // comes in the background and the sign-in follows.
  MainWindow& w = startWindow();
  w.show();  // the password is read once the window is on screen
  Widgets ui(w);
  ASSERT_TRUE(waitFor([&] { return ui.password->text() == QStringLiteral("secret"); }));
  ASSERT_TRUE(waitFor([&] { return ui.listRows() == 1; }));
  EXPECT_TRUE(w.session().store()->isOnline());
  EXPECT_EQ(w.session().names(), std::vector<std::string>{"Groceries"});
  for (const auto& line : logs()) EXPECT_EQ(line.find("secret\""), std::string::npos) << line;
}

TEST_F(SecretTest, RefusedStoredPasswordIsToldAndNeverShown) {
  FakeMealie server;
  server.addUser("alice", "secret");
  storePassword("Wr0ngPass");
  Settings settings;
  ASSERT_TRUE(settings.setBoolean(kOnline, true));
  ASSERT_TRUE(settings.setText(kServerUrl, QString::fromStdString(server.url())));
  ASSERT_TRUE(settings.setText(kUserName, "alice"));
  ASSERT_TRUE(settings.setInteger(kSelectedTab, 2));

  // The start-up signs in by itself: its failure is told in the status bar,
  // not in a dialog nobody asked for.
  MainWindow& w = startWindow();
  w.show();  // the password is read once the window is on screen
  auto* error = child<QToolButton>(w, "syncError");
  ASSERT_TRUE(waitFor([&] { return error->text().contains("user name or password"); }))
      << error->text().toStdString();
  EXPECT_EQ(Widgets(w).errorDialog(), nullptr);
  for (const auto& line : logs()) EXPECT_EQ(line.find("Wr0ngPass"), std::string::npos) << line;
  EXPECT_FALSE(error->toolTip().contains("Wr0ngPass"));
}

TEST_F(SecretTest, StressStoresComeAndGoWithJobsInFlight) {
  // Stores destroyed with reads and writes still running on the keychain
  // thread: nothing reaches a store that is gone, and the newest write wins.
  int reported = 0;
  for (int i = 0; i < 30; ++i) {
    SecretStore store;
    store.readInBackground([&reported](const Result<QString>&) { ++reported; });
    store.write(QString("pw %1").arg(i));
    if (i % 3 == 0) (void)store.read();
  }
  SecretStore last;
  last.write("final");
  ASSERT_TRUE(last.waitForWrites());
  ASSERT_TRUE(last.lastWrite());
  EXPECT_EQ(last.read().value(), QStringLiteral("final"));
  EXPECT_LE(reported, 30);
}

// Last: the keyring stays locked for whatever runs after it on the same bus.
TEST_F(SecretTest, LockedKeyringNeverHoldsUpTheWindow) {
  FakeMealie server;
  server.addUser("alice", "secret");
  server.putList(makeList("Groceries", {"milk"}));
  {
    MainWindow& earlier = startWindow();
    earlier.session().addList("Stored");
    closeWindows();
  }
  storePassword("secret");
  Settings settings;
  ASSERT_TRUE(settings.setBoolean(kOnline, true));
  ASSERT_TRUE(settings.setText(kServerUrl, QString::fromStdString(server.url())));
  ASSERT_TRUE(settings.setText(kUserName, "alice"));
  ASSERT_TRUE(settings.setInteger(kSelectedTab, ListSession::kListsTab));
  // Locked, as after the screen was locked: reading asks for an unlock
  // prompt, which can't be shown here and so is never answered yes.
  QProcess lock;
  lock.start("gdbus",
             {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
              "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
              "['/org/freedesktop/secrets/collection/login']"});
  ASSERT_TRUE(lock.waitForFinished());
  ASSERT_EQ(lock.exitCode(), 0) << lock.readAllStandardError().toStdString();

  // The window is there with what is stored, waiting for the keyring.
  MainWindow& w = startWindow();
  w.show();  // the password is read once the window is on screen
  Widgets ui(w);
  EXPECT_EQ(ui.listRows(), 1);
  EXPECT_TRUE(w.session().signingIn());
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Connecting…"));

  // The keyring answers without the password: the start-up signs in
  // nowhere, asks for the password in the status bar only, and the user
  // connects by typing it.
  ASSERT_TRUE(waitFor([&] { return !w.session().signingIn(); }));
  auto* error = child<QToolButton>(w, "syncError");
  ASSERT_TRUE(waitFor([&] { return error->text().contains("Enter your password"); }))
      << error->text().toStdString();
  EXPECT_EQ(Widgets(w).errorDialog(), nullptr);
  QSignalSpy done(&w, &MainWindow::connectFinished);
  ui.password->setText("secret");
  ui.connect->click();
  ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  EXPECT_EQ(ui.listRows(), 2);
  EXPECT_EQ(child<QLabel>(w, "syncState")->text(), QStringLiteral("Online"));
}

}  // namespace
}  // namespace cartly::testing
