// Start-up of the window from its stored settings, the online state's three
// places (setting, store, menu mark), the tab container and the Server tab
// bindings. No server here: the window runs offline.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>

#include "gui/listsmodel.h"
#include "gui/servertab.h"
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
    for (const auto& list : lists) ASSERT_TRUE(w.store()->Save(list));
    closeWindows();
    clearLogs();
  }
};

TEST_F(StartupTest, FirstStartRunsOfflineOnTheServerTab) {
  MainWindow& w = startWindow();

  EXPECT_EQ(logs(), std::vector<std::string>{});
  EXPECT_FALSE(w.store()->IsOnline);
  EXPECT_FALSE(w.onlineAction()->isChecked());
  EXPECT_EQ(w.tabs()->currentIndex(), MainWindow::kServerTab);
  EXPECT_EQ(w.listsModel()->rowCount(), 0);
  EXPECT_EQ(w.cachedList(), newList(""));
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Cartly"));
  QStringList titles;
  for (int i = 0; i < w.tabs()->count(); ++i) titles << w.tabs()->tabText(i);
  EXPECT_EQ(titles, (QStringList{"Server", "Lists", "Items"}));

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
  EXPECT_EQ(w.db()->Name(), "cartly-db");

  w.addListAction(QStringLiteral("Groceries"));
  EXPECT_EQ(w.store()->Lists().count("Groceries"), 1u);
}

TEST_F(StartupTest, RestoresTheShownListOffline) {
  earlierRun({makeList("Groceries", {"milk", "+eggs"}), makeList("Hardware", {"nails"})});
  Settings settings;
  ASSERT_TRUE(settings.setInteger(kSelectedTab, 2));
  ASSERT_TRUE(settings.setText(kSelectedList, "Groceries"));

  MainWindow& w = startWindow();
  EXPECT_EQ(logs(), std::vector<std::string>{});
  EXPECT_EQ(signIns_, 0);
  EXPECT_EQ(w.cachedListNames(), (std::vector<std::string>{"Groceries", "Hardware"}));
  EXPECT_EQ(w.listsModel()->rowCount(), 2);
  EXPECT_EQ(texts(w.cachedList()), (std::vector<std::string>{"milk", "+eggs"}));
  EXPECT_EQ(w.tabs()->currentIndex(), MainWindow::kItemsTab);
  // Restoring writes nothing back.
  EXPECT_EQ(settings.integer(kSelectedTab).value(), 2);
}

TEST_F(StartupTest, RestoreEdgeCases) {
  struct Case {
    const char* name;
    int tab;
    const char* selected;
    int shownTab;
    std::vector<std::string> logLines;
  } cases[] = {
      {"tab out of range restores and shows Server", 3, "Groceries", MainWindow::kServerTab, {}},
      {"remembered list is gone",
       2,
       "Gone \"old\"",
       MainWindow::kItemsTab,
       {R"(failure to find list "Gone \"old\"")"}},
      {"Lists tab, nothing selected", 1, "", MainWindow::kListsTab, {}},
  };
  earlierRun({makeList("Groceries", {"milk"})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    ASSERT_TRUE(settings.setInteger(kSelectedTab, c.tab));
    ASSERT_TRUE(settings.setText(kSelectedList, c.selected));
    clearLogs();
    MainWindow& w = startWindow();
    EXPECT_EQ(logs(), c.logLines);
    EXPECT_EQ(w.cachedListNames(), std::vector<std::string>{"Groceries"});
    EXPECT_EQ(w.tabs()->currentIndex(), c.shownTab);
    if (std::string(c.selected) == "Groceries") {
      EXPECT_EQ(texts(w.cachedList()), std::vector<std::string>{"milk"});
    } else {
      EXPECT_EQ(w.cachedList(), newList(""));
    }
    closeWindows();
  }
}

TEST_F(StartupTest, UnreadableOnlineSettingIsLoggedAtEachUse) {
  QDir().mkpath(home() + "/config/" + kAppId);
  QFile file(Settings().fileName());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("[General]\nOnline=perhaps\n");
  file.close();

  MainWindow& w = startWindow();
  const std::string why = R"(setting Online holds "perhaps", not a boolean)";
  EXPECT_EQ(logs(), (std::vector<std::string>{"error getting network status: " + why, why,
                                              "online: error getting network status: " + why}));
  EXPECT_FALSE(w.store()->IsOnline);
  EXPECT_FALSE(w.onlineAction()->isChecked());

  // "Is online" cannot read it either: logged, and nothing changes.
  clearLogs();
  w.onlineAction()->trigger();
  EXPECT_EQ(logs(), std::vector<std::string>{"online: error getting network status: " + why});
  EXPECT_FALSE(w.onlineAction()->isChecked());
  EXPECT_FALSE(w.store()->IsOnline);
}

TEST_F(StartupTest, OnlineStateTable) {
  MainWindow& w = startWindow();
  Settings settings;
  auto state = [&] {
    return std::tuple(settings.boolean(kOnline).value(), w.store()->IsOnline.load(),
                      w.onlineAction()->isChecked());
  };
  ASSERT_EQ(state(), std::tuple(false, false, false));

  w.onlineAction()->trigger();  // "Is online": all three inverted
  EXPECT_EQ(state(), std::tuple(true, true, true));
  w.onlineAction()->trigger();
  EXPECT_EQ(state(), std::tuple(false, false, false));

  w.syncNowAction()->trigger();  // "Sync now": online, the mark untouched
  EXPECT_EQ(state(), std::tuple(true, true, false));
  w.syncNowAction()->trigger();
  EXPECT_EQ(state(), std::tuple(true, true, false));

  // Online with the offline client: the synchronisation fails into the one
  // error dialog.
  ASSERT_TRUE(waitFor([&] { return w.errorDialog() != nullptr; }));
  EXPECT_EQ(w.errorDialog()->text(), QStringLiteral("sync Lists: not connected to a server"));
}

TEST_F(StartupTest, MenuHoldsItsEntriesInOrder) {
  MainWindow& w = startWindow();
  auto* menu = w.onlineAction()->associatedObjects().value(0);
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (QAction* a : static_cast<QWidget*>(menu)->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{"Is online", "Sync now", "Delete completed", "About"}));
  EXPECT_EQ(static_cast<QMenu*>(menu)->title(), QStringLiteral("Cartly"));
  EXPECT_TRUE(w.onlineAction()->isCheckable());
}

TEST_F(StartupTest, UserTabSelectionIsStoredProgramSwitchesWriteThemselves) {
  MainWindow& w = startWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  Settings settings;
  QTabBar* bar = w.tabs()->tabBar();
  for (int tab : {2, 1, 0}) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    EXPECT_EQ(settings.integer(kSelectedTab).value(), tab);
  }
  w.chooseList("Groceries");
  EXPECT_EQ(settings.integer(kSelectedTab).value(), 2);
  EXPECT_EQ(w.tabs()->currentIndex(), 2);
}

TEST_F(StartupTest, ServerFieldsAreStoredAsTyped) {
  {
    MainWindow& w = startWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClicks(w.serverTab()->server, "https://mealie.test");
    QTest::keyClicks(w.serverTab()->userName, "alice");
    Settings settings;  // stored at once, without Connect
    EXPECT_EQ(settings.text(kServerUrl).value(), QStringLiteral("https://mealie.test"));
    EXPECT_EQ(settings.text(kUserName).value(), QStringLiteral("alice"));

    // Enter in the user name moves on to the password.
    w.serverTab()->userName->setFocus();
    QTest::keyClick(w.serverTab()->userName, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return w.serverTab()->password->hasFocus(); }));
    EXPECT_EQ(w.serverTab()->password->echoMode(), QLineEdit::Password);
    closeWindows();
  }
  MainWindow& again = startWindow();
  EXPECT_EQ(again.serverTab()->server->text(), QStringLiteral("https://mealie.test"));
  EXPECT_EQ(again.serverTab()->userName->text(), QStringLiteral("alice"));

  // The password never lands in the settings file.
  QFile file(Settings().fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("Password"));
}

}  // namespace
}  // namespace cartly::testing
