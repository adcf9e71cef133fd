// The window's layout: the lists beside the items on a wide window, folded
// into one pane with a way back on a narrow one; the sign-in page of a first
// run and the Server settings dialog later; the sidebar's width kept between
// runs; lists of one name told apart.
#include <QDialog>
#include <QSplitter>

#include "gui/lists_model.h"
#include "gui/settings.h"
#include "gui_support.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"

namespace cartly::testing {
namespace {

class LayoutTest : public GuiTest {
 protected:
  MainWindow& startWith(const std::vector<List>& lists) {
    WindowDeps d = deps();
    d.openDb = [this](const std::string&) -> Result<std::shared_ptr<Db>> { return db_; };
    EXPECT_TRUE(db_->replace(Collection::kCache, lists));
    EXPECT_TRUE(db_->replace(Collection::kOriginal, lists));
    MainWindow& w = startWindow(std::move(d));
    w.session().storeListener({});
    return w;
  }
  static void showAt(MainWindow& w, int width) {
    w.resize(width, 640);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(waitFor([&] { return w.width() == width; }));
  }
  std::shared_ptr<VolatileMemoryDb> db_ = std::make_shared<VolatileMemoryDb>("cartly-db");
};

TEST_F(LayoutTest, WideShowsBothPanesNarrowOneWithAWayBack) {
  struct Case {
    int width;
    bool narrow;
  } cases[] = {{960, false}, {480, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_TRUE(Settings().setInteger(kSelectedTab, ListSession::kListsTab));
    MainWindow& w = startWith({makeList("Groceries", {"milk"}, 4), makeList("Hardware", {}, 5)});
    Widgets ui(w);
    showAt(w, c.width);
    auto* back = child<QToolButton>(w, "backToLists");
    EXPECT_EQ(ui.pages->narrow(), c.narrow);
    EXPECT_TRUE(ui.lists->isVisible());
    EXPECT_NE(ui.items->isVisible(), c.narrow);

    // A tap on a list shows its items: beside the lists, or in their place.
    QTest::mouseClick(ui.lists->viewport(), Qt::LeftButton, {},
                      ui.lists->visualRect(ui.lists->model()->index(0, 0)).center());
    EXPECT_EQ(ui.page(), ListSession::kItemsTab);
    EXPECT_TRUE(ui.items->isVisible());
    EXPECT_NE(ui.lists->isVisible(), c.narrow);
    EXPECT_EQ(back->isVisible(), c.narrow);
    EXPECT_EQ(ui.itemRows(), 1);

    if (c.narrow) {
      QTest::mouseClick(back, Qt::LeftButton);
      EXPECT_EQ(ui.page(), ListSession::kListsTab);
      EXPECT_EQ(Settings().integer(kSelectedTab).value(), ListSession::kListsTab);
      EXPECT_TRUE(ui.lists->isVisible());
      EXPECT_FALSE(ui.items->isVisible());
      // Widened, both show again.
      w.resize(900, 640);
      ASSERT_TRUE(waitFor([&] { return ui.items->isVisible(); }));
      EXPECT_TRUE(ui.lists->isVisible());
      EXPECT_FALSE(back->isVisible());
    }
    closeWindows();
  }
}

// The session's Server tab is the sign-in page only while there is no server
// to sign in to; the lists otherwise.
TEST_F(LayoutTest, SignInPageOnlyWithoutAServer) {
  struct Case {
    const char* server;
    int storedTab;
    int page;
  } cases[] = {
      {"", -1, ListSession::kServerTab},
      {"", ListSession::kServerTab, ListSession::kServerTab},
      {"https://mealie.test", ListSession::kServerTab, ListSession::kListsTab},
      {"", ListSession::kItemsTab, ListSession::kItemsTab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.server << " " << c.storedTab);
    Settings settings;
    ASSERT_TRUE(settings.setText(kServerUrl, QString::fromLatin1(c.server)));
    ASSERT_TRUE(settings.setInteger(kSelectedTab, c.storedTab));
    MainWindow& w = startWindow();
    Widgets ui(w);
    EXPECT_EQ(ui.page(), c.page);
    const bool signIn = c.page == ListSession::kServerTab;
    EXPECT_EQ(ui.pages->currentWidget() == w.findChild<QWidget*>("signInPage"), signIn);
    EXPECT_EQ(child<QWidget>(w, "filter")->isVisibleTo(&w), !signIn);
    closeWindows();
  }
}

TEST_F(LayoutTest, ServerSettingsComeFromTheMenuAndHoldTheForm) {
  ASSERT_TRUE(Settings().setText(kServerUrl, QStringLiteral("https://mealie.test")));
  MainWindow& w = startWith({makeList("Groceries", {"milk"}, 4)});
  Widgets ui(w);
  showAt(w, 960);
  ASSERT_EQ(ui.page(), ListSession::kListsTab);
  EXPECT_EQ(w.findChild<QDialog*>("serverSettings"), nullptr);

  child<QAction>(w, "serverSettings")->trigger();
  auto* dialog = child<QDialog>(w, "serverSettings");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());  // the lists stay usable
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Server settings"));
  EXPECT_TRUE(dialog->isAncestorOf(ui.server));
  EXPECT_EQ(ui.server->text(), QStringLiteral("https://mealie.test"));
  EXPECT_EQ(ui.page(), ListSession::kServerTab);
  // The first empty field takes the cursor.
  EXPECT_TRUE(waitFor([&] { return ui.userName->hasFocus(); }));
  // Nothing a next start would come back to.
  EXPECT_EQ(Settings().integer(kSelectedTab, -1).value(), -1);

  dialog->close();
  EXPECT_EQ(ui.page(), ListSession::kListsTab);
  // Opened again, it is the same form, with what was typed.
  ui.userName->setText("alice");
  child<QAction>(w, "serverSettings")->trigger();
  EXPECT_EQ(ui.userName->text(), QStringLiteral("alice"));
  EXPECT_EQ(w.findChildren<QLineEdit*>("server").size(), 1);
}

TEST_F(LayoutTest, SidebarWidthAndGeometryAreRemembered) {
  ASSERT_TRUE(Settings().setInteger(kSelectedTab, ListSession::kListsTab));
  {
    MainWindow& w = startWith({makeList("Groceries", {"milk"}, 4)});
    showAt(w, 1000);
    auto* panes = child<QSplitter>(w, "panes");
    EXPECT_EQ(panes->sizes().value(0), kDefaultSidebarWidth);
    panes->setSizes({340, 660});
    // As a drag of the handle tells it.
    QMetaObject::invokeMethod(panes, "splitterMoved", Q_ARG(int, 340), Q_ARG(int, 1));
    w.close();
  }
  closeWindows();
  MainWindow& again = startWith({makeList("Groceries", {"milk"}, 4)});
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(again.width(), 1000);
  EXPECT_EQ(child<QSplitter>(again, "panes")->sizes().value(0), 340);
}

// The sidebar's row of the shown list follows what the user does to it.
TEST_F(LayoutTest, TheSidebarRowFollowsTheShownList) {
  MainWindow& w = startWith({makeList("Groceries", {"milk", "bread"}, 4)});
  Widgets ui(w);
  w.session().chooseList("Groceries");
  const QModelIndex row = ui.lists->model()->index(0, 0);
  EXPECT_EQ(row.data(ListsModel::CountRole).toInt(), 2);
  w.session().tick(0, true);  // bread
  EXPECT_EQ(row.data(ListsModel::CountRole).toInt(), 1);
  EXPECT_EQ(row.data(ListsModel::PreviewRole).toString(), QStringLiteral("milk"));
  w.session().addItem("eggs");
  EXPECT_EQ(row.data(ListsModel::CountRole).toInt(), 2);
}

TEST_F(LayoutTest, ListsOfOneNameAreToldApartInTheSidebar) {
  List older = makeList("Party", {"candles", "+cake", "balloons"}, 4);
  older.details = ListDetails{.uuid = "a", .createdAt = "2026-12-01T09:30:10"};
  List newer = makeList("Party", {"napkins"}, 5);
  newer.details = ListDetails{.uuid = "b", .createdAt = "2026-12-01T09:30:40"};
  List local = makeList("Party", {}, -1);
  local.details = ListDetails{.marker = "m"};
  MainWindow& w = startWith({older, newer, local});
  Widgets ui(w);
  ASSERT_EQ(ui.listRows(), 3);
  QStringList seen;
  for (int row = 0; row < 3; ++row) {
    const QModelIndex index = ui.lists->model()->index(row, 0);
    EXPECT_EQ(index.data().toString(), QStringLiteral("Party"));
    seen << index.data(ListsModel::PreviewRole).toString() + " | " +
                index.data(ListsModel::CountRole).toString() + " | " +
                index.data(ListsModel::DetailRole).toString();
  }
  // Made in the same minute: the items and counts tell them apart, and the
  // one not on the server yet says so.
  seen.sort();
  ASSERT_EQ(seen.size(), 3);
  EXPECT_TRUE(seen[0].startsWith("Empty | 0 | not on the server yet")) << seen[0].toStdString();
  EXPECT_TRUE(seen[1].contains("candles")) << seen[1].toStdString();
  EXPECT_TRUE(seen[1].contains(" | 2 | created ")) << seen[1].toStdString();
  EXPECT_TRUE(seen[2].startsWith("napkins | 1 | created ")) << seen[2].toStdString();
  EXPECT_FALSE(seen[1].contains(":10")) << "to the minute: " << seen[1].toStdString();
}

}  // namespace
}  // namespace cartly::testing
