// Start-up of the window from its stored settings, offscreen: the tab shown,
// the views, the online state's three places (setting, store, menu mark),
// the tab container and the Server tab bindings. No server here: the window
// runs offline. The start-up rules themselves are tested on the session
// (session_startup_test).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>

#include "gui/settings.h"
#include "gui_support.h"
#include "sync/store.h"

namespace cartly::testing {
namespace {

class StartupTest : public GuiTest {
 protected:
  // Stores `lists` through a window's store and closes it, as an earlier run.
  void earlierRun(const std::vector<List>& lists) {
    MainWindow& w = startWindow();
    for (const auto& list : lists) ASSERT_TRUE(w.session().store()->save(list));
    closeWindows();
    clearLogs();
  }
};

TEST_F(StartupTest, FirstStartRunsOfflineOnTheSignInPage) {
  MainWindow& w = startWindow();
  Widgets ui(w);

  EXPECT_EQ(logs(), std::vector<std::string>{});
  // Online unless the user chose otherwise; with no server, "Not connected".
  EXPECT_TRUE(w.session().store()->isOnline());
  EXPECT_FALSE(ui.workOffline->isChecked());
  EXPECT_EQ(w.session().syncStatus().state, SyncState::kNotConnected);
  EXPECT_EQ(ui.page(), ListSession::kServerTab);
  EXPECT_EQ(ui.listRows(), 0);
  EXPECT_EQ(ui.itemRows(), 0);
  EXPECT_EQ(w.session().shownList(), newList(""));
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Cartly"));
  // No server address is kept: the sign-in page, the address first.
  EXPECT_EQ(ui.pages->currentWidget(), child<QWidget>(w, "signInPage"));
  EXPECT_TRUE(child<QWidget>(w, "signInPage")->isAncestorOf(ui.server));

  // The storage root was created with its parents, so this run persists.
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  EXPECT_TRUE(root.startsWith(home())) << root.toStdString();
  EXPECT_TRUE(root.endsWith(QString::fromLatin1(kAppId))) << root.toStdString();
  EXPECT_TRUE(QDir(root + "/cartly-db").exists());
}

TEST_F(StartupTest, DatabaseThatCannotOpenFallsBackToMemory) {
  // The data home is a plain file: no directory can be made under it.
  QFile blocker(home() + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("XDG_DATA_HOME", (home() + "/blocked/data").toUtf8());

  MainWindow& w = startWindow();
  const auto lines = logs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error creating DB: ")) << lines[0];
  EXPECT_EQ(w.session().db()->name(), "cartly-db");

  Widgets ui(w);
  ui.addList->setText("Groceries");
  QTest::keyClick(ui.addList, Qt::Key_Return);
  EXPECT_EQ(w.session().store()->lists().count("Groceries"), 1u);
}

TEST_F(StartupTest, RestoresTheShownListOffline) {
  earlierRun({makeList("Groceries", {"milk", "+eggs"}), makeList("Hardware", {"nails"})});
  Settings settings;
  ASSERT_TRUE(settings.setInteger(kSelectedTab, 2));
  ASSERT_TRUE(settings.setText(kSelectedList, "Groceries"));

  MainWindow& w = startWindow();
  Widgets ui(w);
  EXPECT_EQ(logs(), std::vector<std::string>{});
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(w.session().names(), (std::vector<std::string>{"Groceries", "Hardware"}));
  EXPECT_EQ(ui.listRows(), 2);
  ASSERT_EQ(ui.itemRows(), 2);
  EXPECT_EQ(ui.itemText(0), QStringLiteral("milk"));
  EXPECT_TRUE(ui.itemTicked(1));
  EXPECT_EQ(ui.page(), ListSession::kItemsTab);
  // Restoring writes nothing back.
  EXPECT_EQ(settings.integer(kSelectedTab).value(), 2);
}

TEST_F(StartupTest, TheStartTabIsShownWhereThereIsOne) {
  struct Case {
    int tab;
    int shownTab;
  } cases[] = {
      {3, ListSession::kServerTab},  // out of range: restores, shows Server
      {1, ListSession::kListsTab},
      {-1, ListSession::kServerTab},
  };
  earlierRun({makeList("Groceries", {"milk"})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    ASSERT_TRUE(Settings().setInteger(kSelectedTab, c.tab));
    MainWindow& w = startWindow();
    Widgets ui(w);
    EXPECT_EQ(ui.page(), c.shownTab);
    EXPECT_EQ(ui.listRows(), 1);  // the stored lists, whichever tab comes first
    EXPECT_EQ(Settings().integer(kSelectedTab).value(), c.tab);
    closeWindows();
  }
}

// What the window shows is written behind it: read back at once, and on
// disk as last written, beside a setting written at once, when the writes
// finish; the file is for its user alone.
TEST_F(StartupTest, ViewSettingsReadBackAtOnceAndReachTheFileInOrder) {
  Settings settings;
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(settings.setText(kSelectedList, QStringLiteral("list %1").arg(i)));
    ASSERT_TRUE(settings.setInteger(kSelectedTab, i % 3));
    if (i == 150) {
      ASSERT_TRUE(settings.setText(kServerUrl, QStringLiteral("https://mealie.test")));
    }
    ASSERT_EQ(settings.text(kSelectedList).value(), QStringLiteral("list %1").arg(i));
    ASSERT_EQ(Settings().integer(kSelectedTab).value(), i % 3);
  }
  finishSettingsWrites();
  QFile file(settings.fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray stored = file.readAll();
  EXPECT_TRUE(stored.contains("SelectedList=list 299")) << stored.toStdString();
  EXPECT_TRUE(stored.contains("SelectedTab=2")) << stored.toStdString();
  EXPECT_TRUE(stored.contains("ServerUrl=https://mealie.test")) << stored.toStdString();
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
  EXPECT_FALSE(QFileInfo(file.fileName()).permissions() & others);
}

TEST_F(StartupTest, UnreadableOnlineSettingIsLoggedAtEachUse) {
  QDir().mkpath(home() + "/config/" + kAppId);
  QFile file(Settings().fileName());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("[General]\nOnline=perhaps\n");
  file.close();

  MainWindow& w = startWindow();
  Widgets ui(w);
  const std::string why = R"(setting Online holds "perhaps", not a boolean)";
  EXPECT_EQ(logs(), (std::vector<std::string>{"error getting network status: " + why, why,
                                              "online: error getting network status: " + why}));
  EXPECT_FALSE(w.session().store()->isOnline());
  EXPECT_TRUE(ui.workOffline->isChecked());

  // "Work offline" cannot read it either: logged, and the mark that the click
  // flipped goes back.
  clearLogs();
  ui.workOffline->trigger();
  EXPECT_EQ(logs(), std::vector<std::string>{"online: error getting network status: " + why});
  EXPECT_TRUE(ui.workOffline->isChecked());
  EXPECT_FALSE(w.session().store()->isOnline());
}

TEST_F(StartupTest, OnlineStateTable) {
  MainWindow& w = startWindow();
  Widgets ui(w);
  Settings settings;
  auto state = [&] {
    return std::tuple(settings.boolean(kOnline, true).value(), w.session().store()->isOnline(),
                      !ui.workOffline->isChecked());
  };
  // "Online" never written reads as true: online until the user says not.
  ASSERT_EQ(state(), std::tuple(true, true, true));

  ui.workOffline->trigger();  // "Work offline": all three inverted
  EXPECT_EQ(state(), std::tuple(false, false, false));
  ui.workOffline->trigger();
  EXPECT_EQ(state(), std::tuple(true, true, true));
  ui.workOffline->trigger();
  EXPECT_EQ(state(), std::tuple(false, false, false));

  ui.syncNow->trigger();  // "Sync now": online, and the mark shows it
  EXPECT_EQ(state(), std::tuple(true, true, true));
  ui.syncNow->trigger();
  EXPECT_EQ(state(), std::tuple(true, true, true));

  // Online with the offline client: the synchronisation that "Sync now"
  // asked for fails into the one error dialog, in plain words, with the
  // technical chain in its details.
  ASSERT_TRUE(waitFor([&] { return ui.errorDialog() != nullptr; }));
  EXPECT_FALSE(ui.errorDialog()->text().contains("sync Lists"));
  EXPECT_TRUE(ui.errorDialog()->detailedText().contains("not connected to a server"));
  EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 1);
}

TEST_F(StartupTest, MenusListEveryActionWithItsShortcut) {
  MainWindow& w = startWindow();
  QStringList menus;
  QStringList entries;
  for (QAction* m : w.menuBar()->actions()) {
    ASSERT_NE(m->menu(), nullptr);
    menus << m->menu()->title();
    for (QAction* a : m->menu()->actions()) {
      if (a->isSeparator()) continue;
      const QString keys = a->shortcut().toString();
      entries << (keys.isEmpty() ? a->text() : a->text() + " " + keys);
    }
  }
  EXPECT_EQ(menus, (QStringList{"&Cartly", "&Edit", "&View"}));
  EXPECT_EQ(entries,
            (QStringList{"Work offline", "Sync now F5", "Server settings… Ctrl+,", "Live updates",
                         "About", "Quit Ctrl+Q", "New item Ctrl+N",
                         "New item with details… Ctrl+Alt+N", "New list Ctrl+Shift+N",
                         "Tick or untick item Space", "Edit item F2", "Delete item Del",
                         "Delete completed Ctrl+Shift+Del", "Undo Ctrl+Z", "Redo Ctrl+Shift+Z",
                         "Filter Ctrl+F", "Lists Alt+1", "Items Alt+2", "Group by store section"}));
  EXPECT_TRUE(w.menuBar()->actions()[0]->menu()->actions()[0]->isCheckable());
  EXPECT_EQ(child<QAction>(w, "syncNow")->shortcuts().size(), 2);  // F5 and Ctrl+R
  // The platform's own redo keys too.
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Redo)) {
    EXPECT_TRUE(child<QAction>(w, "redo")->shortcuts().contains(key))
        << key.toString().toStdString();
  }
}

TEST_F(StartupTest, UserPageChoicesAreStoredProgramSwitchesWriteThemselves) {
  MainWindow& w = startWindow();
  Widgets ui(w);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  Settings settings;
  // Going on without a server is a choice of the lists.
  child<QPushButton>(w, "useOffline")->click();
  EXPECT_EQ(ui.page(), ListSession::kListsTab);
  EXPECT_EQ(settings.integer(kSelectedTab).value(), ListSession::kListsTab);
  for (const auto& [action, tab] : {std::pair{"showItems", ListSession::kItemsTab},
                                    std::pair{"showLists", ListSession::kListsTab}}) {
    child<QAction>(w, action)->trigger();
    EXPECT_EQ(settings.integer(kSelectedTab).value(), tab);
  }
  w.session().chooseList("Groceries");
  EXPECT_EQ(settings.integer(kSelectedTab).value(), 2);
  EXPECT_EQ(ui.page(), 2);
}

TEST_F(StartupTest, ServerFieldsAreStoredAsTyped) {
  {
    MainWindow& w = startWindow();
    Widgets ui(w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClicks(ui.server, "https://mealie.test");
    QTest::keyClicks(ui.userName, "alice");
    Settings settings;  // stored at once, without Connect
    EXPECT_EQ(settings.text(kServerUrl).value(), QStringLiteral("https://mealie.test"));
    EXPECT_EQ(settings.text(kUserName).value(), QStringLiteral("alice"));

    // Enter in the user name moves on to the password.
    ui.userName->setFocus();
    QTest::keyClick(ui.userName, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return ui.password->hasFocus(); }));
    EXPECT_EQ(ui.password->echoMode(), QLineEdit::Password);
    closeWindows();
  }
  MainWindow& again = startWindow();
  Widgets ui(again);
  EXPECT_EQ(ui.server->text(), QStringLiteral("https://mealie.test"));
  EXPECT_EQ(ui.userName->text(), QStringLiteral("alice"));

  // The password never lands in the settings file, and the file, its folder
  // and the data folder are for the user's eyes only.
  QFile file(Settings().fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("Password"));
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  for (const QString& path : {file.fileName(), QFileInfo(file.fileName()).absolutePath(), data}) {
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo(path).permissions() & others) << path.toStdString();
  }
}

}  // namespace
}  // namespace cartly::testing
