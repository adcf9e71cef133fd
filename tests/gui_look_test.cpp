// How the window looks and guides: its size and remembered geometry, the
// Items tab's title and the hints of empty views, the filter, the chosen
// list's mark, quantities, what is enabled when, the icon, and the warning
// when edits can't be saved.
#include <QFile>
#include <QLabel>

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
    d.openDB = [this](const std::string&) -> Result<std::shared_ptr<DB>> { return db_; };
    EXPECT_TRUE(db_->replace(Collection::kCache, lists));
    EXPECT_TRUE(db_->replace(Collection::kOriginal, lists));
    MainWindow& w = startWindow(std::move(d));
    w.session().storeListener({});  // as after the first synchronisation
    return w;
  }
  std::shared_ptr<VolatileMemoryDB> db_ = std::make_shared<VolatileMemoryDB>("cartly-db");
};

TEST_F(LookTest, DefaultSizeThenTheRememberedGeometry) {
  {
    MainWindow& w = startWindow();
    EXPECT_EQ(w.size(), MainWindow::kDefaultSize);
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
  EXPECT_TRUE(items->hint().contains("Lists tab"));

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
  QTest::mouseClick(ui.items->viewport(), Qt::LeftButton, {},
                    ui.items->visualRect(model->index(1)).center());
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

TEST_F(LookTest, NoSecretStoreIsToldOnce) {
  // These tests run without a session bus: the password can't be kept.
  MainWindow& w = startWindow();
  w.show();  // the password is read once the window is on screen
  auto* notice = child<QLabel>(w, "notice");
  ASSERT_TRUE(waitFor([&] { return !notice->text().isEmpty(); }));
  EXPECT_TRUE(notice->text().contains("can't be remembered"));
  EXPECT_EQ(std::ranges::count_if(logs(),
                                  [](const std::string& line) {
                                    return line.starts_with("the password can't be remembered");
                                  }),
            1);
}

}  // namespace
}  // namespace cartly::testing
