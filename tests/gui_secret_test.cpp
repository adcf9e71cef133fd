// The password through a real Secret Service (run inside its own session bus
// with an unlocked keyring), and the start-up paths that need a password.
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include "gui/secretstore.h"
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
  void storePassword(const QString& password) {
    SecretStore store;
    store.write(password);
    ASSERT_TRUE(store.waitForWrites());
    ASSERT_TRUE(store.lastWrite()) << store.lastWrite().error().message();
  }
};

TEST_F(SecretTest, PasswordRoundTripStaysOutOfFiles) {
  {
    MainWindow& w = startWindow();
    Widgets ui(w);
    EXPECT_TRUE(ui.password->text().isEmpty());  // never stored: empty
    w.show();
    QTest::keyClicks(ui.password, "pa55 w0rd!");
    closeWindows();  // waits for the password to be stored
  }
  EXPECT_EQ(SecretStore().read().value(), QStringLiteral("pa55 w0rd!"));
  MainWindow& again = startWindow();
  Widgets ui(again);
  EXPECT_EQ(ui.password->text(), QStringLiteral("pa55 w0rd!"));
  EXPECT_EQ(ui.password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(logs(), std::vector<std::string>{});

  // Nor in any file of the home (settings, data).
  QDirIterator files(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pa55")) << file.fileName().toStdString();
  }
}

TEST_F(SecretTest, OnlineRestoreSignsInTwice) {
  FakeMealie server;
  server.addUser("alice", "secret");
  server.putList(makeList("Groceries", {"milk"}));
  storePassword("secret");
  Settings settings;
  ASSERT_TRUE(settings.setBoolean(kOnline, true));
  ASSERT_TRUE(settings.setText(kServerUrl, QString::fromStdString(server.url())));
  ASSERT_TRUE(settings.setText(kUserName, "alice"));
  ASSERT_TRUE(settings.setInteger(kSelectedTab, 1));
  ASSERT_TRUE(settings.setText(kSelectedList, "Groceries"));

  MainWindow& w = startWindow();
  Widgets ui(w);
  EXPECT_EQ(signIns_, 2);
  EXPECT_EQ(server.requestsTo("/api/auth/token").size(), 2u);
  EXPECT_TRUE(w.session().store()->IsOnline);
  // Nothing synchronised yet: the remembered list is not in the store.
  EXPECT_EQ(logs(), std::vector<std::string>{"failure to find list \"Groceries\""});
  // The first flush brings it.
  ASSERT_TRUE(waitFor([&] { return ui.listRows() == 1 && ui.itemRows() == 1; }));
  EXPECT_EQ(w.session().names(), std::vector<std::string>{"Groceries"});
  EXPECT_EQ(ui.itemText(0), QStringLiteral("milk"));
}

TEST_F(SecretTest, RefusedSignInAtStartIsLoggedAndRunsOffline) {
  FakeMealie server;
  server.addUser("alice", "secret");
  storePassword("Wr0ngPass");
  Settings settings;
  ASSERT_TRUE(settings.setBoolean(kOnline, true));
  ASSERT_TRUE(settings.setText(kServerUrl, QString::fromStdString(server.url())));
  ASSERT_TRUE(settings.setText(kUserName, "alice"));
  ASSERT_TRUE(settings.setInteger(kSelectedTab, 2));

  MainWindow& w = startWindow();
  const auto lines = logs();
  EXPECT_EQ(std::ranges::count(lines, "failure to authenticate against server: " + server.url()),
            1);
  EXPECT_EQ(std::ranges::count(lines, std::string("failure to authenticate against server")), 1);
  for (const auto& line : lines) EXPECT_EQ(line.find("Wr0ngPass"), std::string::npos) << line;
  EXPECT_TRUE(w.session().store()->IsOnline);  // with the offline client: its syncs fail
  ASSERT_TRUE(waitFor([&] { return Widgets(w).errorDialog() != nullptr; }));
}

}  // namespace
}  // namespace cartly::testing
