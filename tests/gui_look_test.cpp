// How the window looks and guides: its size and remembered geometry, the
// Items tab's title and the hints of empty views, the filter, the chosen
// list's mark, quantities, what is enabled when, the icon, and the warning
// when edits can't be saved.
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QToolTip>

#include "gui/app_icon.h"
#include "gui/hint_list_view.h"
#include "gui/item_row_delegate.h"
#include "gui/items_model.h"
#include "gui/lists_model.h"
#include "gui_support.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"

namespace cartly::testing {
namespace {

class LookTest : public GuiTest {
 protected:
  MainWindow& startWith(const std::vector<List>& lists) {
    WindowDeps d = deps();
    d.openDb = [this](const std::string&) -> Result<std::shared_ptr<Db>> { return db_; };
    EXPECT_TRUE(db_->replace(Collection::kCache, lists));
    EXPECT_TRUE(db_->replace(Collection::kOriginal, lists));
    MainWindow& w = startWindow(std::move(d));
    w.session().storeListener({});  // as after the first synchronisation
    return w;
  }
  std::shared_ptr<VolatileMemoryDb> db_ = std::make_shared<VolatileMemoryDb>("cartly-db");
};

TEST_F(LookTest, FirstGeometryFitsTheScreensFreeArea) {
  const QMargins frame(2, 30, 2, 2);
  struct Case {
    const char* name;
    QRect available;
    QRect first;
  } cases[] = {
      {"roomy", {0, 0, 1920, 1080}, {2, 30, 960, 640}},
      // 1280×800 at scale 2 under a 28-pixel panel: 640×386 points.
      {"small screen at scale 2", {0, 14, 640, 386}, {2, 44, 636, 354}},
      {"narrow second screen", {1920, 0, 300, 1200}, {1922, 30, 296, 640}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect first = firstWindowGeometry(c.available, frame);
    EXPECT_EQ(first, c.first);
    EXPECT_TRUE(c.available.contains(first.marginsAdded(frame)));
  }
}

// Run on a screen too small for the default size (ctest runs it on a
// 1280×800 screen at scale 2): the window, its status bar included, fits.
TEST_F(LookTest, TheFirstWindowFitsASmallScreen) {
  MainWindow& w = startWindow();
  const QRect available = w.screen()->availableGeometry();
  if (available.height() >= MainWindow::kDefaultSize.height() + 60) {
    GTEST_SKIP() << "the screen has room for the default size";
  }
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_TRUE(available.contains(w.frameGeometry()))
      << available.width() << "x" << available.height() << " holds no " << w.frameGeometry().width()
      << "x" << w.frameGeometry().height();
  const QWidget* status = child<QWidget>(w, "syncStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(available.contains(QRect(status->mapToGlobal(QPoint()), status->size())));
}

TEST_F(LookTest, TextsCutShortShowInFullAsTooltips) {
  const std::string name =
      "The big weekend barbecue at the lake with the neighbours and their cousins";
  const std::string item =
      "Organic free-range eggs from the farm down the road, the brown ones, a box of twelve";
  MainWindow& w = startWith({makeList(name, {"milk", item}, 4)});
  Widgets ui(w);
  w.session().chooseList(name);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // What a pointer resting at `at` over `widget` shows; empty for nothing.
  auto tipAt = [](QWidget* widget, QPoint at) {
    QToolTip::hideText();
    waitFor([] { return !QToolTip::isVisible(); }, std::chrono::seconds(2));
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  auto rowOf = [&](QListView* view, const std::string& text) {
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      const QModelIndex index = view->model()->index(row, 0);
      if (index.data().toString() == QString::fromStdString(text)) {
        return view->visualRect(index).center();
      }
    }
    ADD_FAILURE() << "no row " << text;
    return QPoint();
  };
  // An item too long for one line wraps onto more, never cut short.
  auto heightOf = [&](const std::string& text) {
    return ui.items->visualRect(ui.items->indexAt(rowOf(ui.items, text))).height();
  };
  EXPECT_TRUE(waitFor([&] { return heightOf(item) > heightOf("milk"); }))
      << heightOf(item) << " " << heightOf("milk");
  EXPECT_EQ(tipAt(ui.items->viewport(), rowOf(ui.items, "milk")), QString());
  auto* title = child<QLabel>(w, "listTitle");
  EXPECT_LT(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
  EXPECT_EQ(tipAt(title, title->rect().center()), QString::fromStdString(name));
  ui.pages->choose(ListSession::kListsTab);
  EXPECT_EQ(tipAt(ui.lists->viewport(), rowOf(ui.lists, name)), QString::fromStdString(name));
  // The window keeps its width for any name.
  EXPECT_LE(w.minimumSizeHint().width(), MainWindow::kDefaultSize.width());
}

TEST_F(LookTest, DefaultSizeThenTheRememberedGeometry) {
  {
    MainWindow& w = startWindow();
    // Both panes side by side, fitted to the screen where it is smaller.
    if (w.screen()->availableGeometry().width() > MainWindow::kDefaultSize.width() + 20) {
      EXPECT_EQ(w.width(), MainWindow::kDefaultSize.width());
    } else {
      EXPECT_GE(w.width(), WindowPages::kNarrowWidth);
    }
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.resize(500, 700);
    ASSERT_TRUE(waitFor([&] { return w.size() == QSize(500, 700); }))
        << w.size().width() << "x" << w.size().height() << " min " << w.minimumSizeHint().width()
        << "x" << w.minimumSizeHint().height();
    w.close();
  }
  closeWindows();
  MainWindow& again = startWindow();
  EXPECT_EQ(again.size(), QSize(500, 700));
}

TEST_F(LookTest, ItemsTabNamesTheListAndSaysWhatToDo) {
  MainWindow& w = startWith({makeList("Groceries", {}, 4)});
  Widgets ui(w);
  auto* title = child<QLabel>(w, "listTitle");
  auto* items = child<HintListView>(w, "items");
  auto* lists = child<HintListView>(w, "lists");

  // No list chosen: nowhere for an item to go.
  EXPECT_EQ(title->text(), QStringLiteral("No list chosen"));
  EXPECT_FALSE(ui.addItem->isEnabled());
  EXPECT_FALSE(ui.addButton->isEnabled());
  EXPECT_TRUE(items->hint().contains("Choose one from the lists"));

  w.session().chooseList("Groceries");
  EXPECT_EQ(title->text(), QStringLiteral("Groceries"));
  EXPECT_TRUE(ui.addItem->isEnabled());
  EXPECT_TRUE(items->hint().contains("Groceries is empty"));
  EXPECT_EQ(
      static_cast<ListsModel*>(ui.lists->model())->index(0).data(ListsModel::SelectedRole).toBool(),
      true);

  auto* filter = child<QLineEdit>(w, "filter");
  filter->setText("zzz");
  EXPECT_EQ(ui.listRows(), 0);
  EXPECT_TRUE(lists->hint().contains("zzz"));
}

TEST_F(LookTest, NoListsYetHint) {
  MainWindow& w = startWindow();
  EXPECT_TRUE(child<HintListView>(w, "lists")->hint().startsWith("No lists yet"));
}

TEST_F(LookTest, FilterNarrowsBothViewsAndRowsMapBack) {
  List groceries = makeList("Groceries", {"milk", "bread", "+Oat milk"}, 4);
  for (auto& item : groceries.items) {
    if (item.text == "milk") item.quantity = 2;
  }
  MainWindow& w = startWith({groceries, makeList("Hardware", {"screws"}, 5)});
  Widgets ui(w);
  w.session().chooseList("Groceries");
  child<QLineEdit>(w, "filter")->setText("MILK");
  EXPECT_EQ(ui.listRows(), 0);
  ASSERT_EQ(ui.itemRows(), 2);
  EXPECT_EQ(ui.itemText(1), QStringLiteral("Oat milk"));
  auto* model = static_cast<ItemsModel*>(ui.items->model());
  EXPECT_EQ(model->sourceRow(1), 2);
  const auto& shownItems = w.session().shownList().items;
  const int bread = static_cast<int>(
      std::ranges::find(shownItems, std::string("bread"), &Item::text) - shownItems.begin());
  EXPECT_EQ(model->viewRow(bread), -1);  // filtered out
  EXPECT_EQ(model->index(0).data(ItemsModel::QuantityRole).toLongLong(), 2);

  // A tick through the filtered view lands on the item shown.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QRect row = ui.items->visualRect(model->index(1));
  QTest::mouseClick(ui.items->viewport(), Qt::LeftButton, {},
                    {row.left() + 4 + ui.items->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2,
                     row.center().y()});
  EXPECT_EQ(texts(w.session().shownList()),
            (std::vector<std::string>{"bread", "milk", "Oat milk"}));
}

TEST_F(LookTest, QuantityTextBesideTheItem) {
  EXPECT_EQ(ItemRowDelegate::quantityText(1), QString());
  EXPECT_EQ(ItemRowDelegate::quantityText(12), QStringLiteral("× 12"));
  EXPECT_EQ(ItemRowDelegate::quantityText(0), QStringLiteral("× 0"));
}

TEST_F(LookTest, DeleteCompletedOnlyWithTickedItemsAndSaysHowMany) {
  MainWindow& w = startWith({makeList("Groceries", {"milk", "bread"}, 4)});
  Widgets ui(w);
  w.session().chooseList("Groceries");
  EXPECT_FALSE(ui.deleteCompleted->isEnabled());
  w.session().tick(0, true);
  EXPECT_TRUE(ui.deleteCompleted->isEnabled());
  ui.deleteCompleted->trigger();
  ASSERT_NE(ui.confirmDialog(), nullptr);
  EXPECT_EQ(ui.confirmDialog()->text(), QStringLiteral("Delete 1 completed item from Groceries?"));
}

TEST_F(LookTest, IconIsCompiledIn) {
  EXPECT_FALSE(appIcon().isNull());
  EXPECT_TRUE(appIcon().availableSizes().contains(QSize(128, 128)));
  MainWindow& w = startWindow();
  EXPECT_FALSE(w.windowIcon().isNull());
}

TEST_F(LookTest, UnusableDataFolderIsToldInTheWindow) {
  // The data folder's place is taken by a file: it can't be created.
  const QString blocked = home() + "/blocked";
  QFile file(blocked);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  qputenv("XDG_DATA_HOME", blocked.toUtf8());
  MainWindow& w = startWindow();
  EXPECT_TRUE(w.onMemoryFallback());
  auto* text = child<QLabel>(w, "storageWarningText");
  EXPECT_TRUE(text->text().contains("not saved"));
  EXPECT_TRUE(text->text().contains(blocked));
  // The details are behind the status bar's warning.
  auto* error = child<QToolButton>(w, "syncError");
  EXPECT_TRUE(error->isVisibleTo(&w));

  // A window that can save shows no warning.
  qputenv("XDG_DATA_HOME", (home() + "/data").toUtf8());
  MainWindow& fine = startWindow();
  EXPECT_FALSE(fine.onMemoryFallback());
  EXPECT_EQ(fine.findChild<QWidget*>("storageWarning"), nullptr);
}

TEST_F(LookTest, NoSecretStoreIsToldAtConnectBesideThePassword) {
  // These tests run without a session bus: the password can't be kept. It is
  // logged once, and said where it matters: beside the password, at Connect.
  MainWindow& w = startWindow();
  w.show();  // the password is read once the window is on screen
  const auto toldInLog = [&] {
    return std::ranges::count_if(logs(), [](const std::string& line) {
      return line.starts_with("the password can't be remembered");
    });
  };
  ASSERT_TRUE(waitFor([&] { return toldInLog() == 1; }));
  EXPECT_TRUE(child<QLabel>(w, "notice")->text().isEmpty());
  auto* hint = child<QLabel>(w, "passwordHint");
  EXPECT_FALSE(hint->isVisibleTo(&w));

  QSignalSpy done(&w, &MainWindow::connectFinished);
  QPushButton* connect = Widgets(w).connect;
  const QPoint before = connect->mapTo(&w, QPoint());
  connect->click();
  EXPECT_TRUE(hint->isVisibleTo(&w));
  // The note comes under the buttons: nothing moves under the pointer.
  QApplication::sendPostedEvents();
  EXPECT_EQ(connect->mapTo(&w, QPoint()), before);
  EXPECT_TRUE(hint->text().contains("can't be remembered")) << hint->text().toStdString();
  EXPECT_TRUE(hint->wordWrap());  // whole at the narrowest window
  ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
  EXPECT_EQ(toldInLog(), 1);
}

}  // namespace
}  // namespace cartly::testing
