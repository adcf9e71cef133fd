// The Lists and Items tabs' actions against a store over the in-memory
// database, the menu's "Delete completed" and "About", the store listener
// and the error dialog.
#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include "gui/itemsmodel.h"
#include "gui/itemstab.h"
#include "gui/listsmodel.h"
#include "gui/liststab.h"
#include "gui/settings.h"
#include "gui/updatingentry.h"
#include "gui_support.h"
#include "sync/store.h"
#include "sync/volatilememorydb.h"
#include "testing/fake_client.h"

namespace cartly::testing {
namespace {

// The in-memory database, counting queued saves and failing them on demand.
class CountingDB : public VolatileMemoryDB {
 public:
  CountingDB() : VolatileMemoryDB("cartly-db") {}
  Status Queue(const std::string& cacheKey, const std::string& originalKey) override {
    ++queued;
    if (failQueue) return fail(Error("disk full"));
    return VolatileMemoryDB::Queue(cacheKey, originalKey);
  }
  std::atomic<int> queued{0};
  std::atomic<bool> failQueue{false};
};

class ActionsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    WindowDeps d = deps();
    d.openDB = [this](const std::string&) -> Result<std::shared_ptr<DB>> { return db_; };
    d.offlineClient = [this] { return server_; };
    w_ = &startWindow(std::move(d));
  }

  // Stores `list` as the server's copy and shows it, as after a sync.
  void show(const List& list) {
    ASSERT_TRUE(db_->Replace("cache", {list}));
    ASSERT_TRUE(db_->Replace("original", {list}));
    w_->chooseList(list.Name);
  }
  List stored(const std::string& name) { return w_->store()->Lists().at(name); }
  UpdatingEntry* addItem() { return w_->itemsTab()->addItem; }

  std::shared_ptr<CountingDB> db_ = std::make_shared<CountingDB>();
  std::shared_ptr<FakeClient> server_ = std::make_shared<FakeClient>();
  MainWindow* w_ = nullptr;
};

TEST_F(ActionsTest, AddListTrimsSkipsBlanksAndAppendsARow) {
  struct Case {
    const char* typed;
    std::vector<std::string> rows;
  } cases[] = {
      {"   ", {}},
      {"  Groceries \t", {"Groceries"}},
      {"", {"Groceries"}},
      {"Groceries", {"Groceries", "Groceries"}},  // a second row until the next refresh
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    w_->listsTab()->addList->setText(c.typed);
    QTest::keyClick(w_->listsTab()->addList, Qt::Key_Return);
    EXPECT_TRUE(w_->listsTab()->addList->text().isEmpty());
    EXPECT_EQ(w_->cachedListNames(), c.rows);
    EXPECT_EQ(w_->listsModel()->rowCount(), static_cast<int>(c.rows.size()));
  }
  EXPECT_EQ(db_->queued, 2);
  EXPECT_EQ(stored("Groceries"), newList("Groceries"));
  // Neither chosen nor shown.
  EXPECT_EQ(w_->tabs()->currentIndex(), MainWindow::kServerTab);

  w_->listsTab()->addList->setText("Hardware");
  w_->listsTab()->addListButton->click();
  EXPECT_EQ(w_->cachedListNames().back(), "Hardware");
}

TEST_F(ActionsTest, ChooseListShowsTheStoresCopyOrAnEmptyList) {
  show(makeList("Groceries", {"milk", "+eggs"}, 4));
  EXPECT_EQ(texts(w_->cachedList()), (std::vector<std::string>{"milk", "+eggs"}));
  EXPECT_EQ(w_->itemsModel()->rowCount(), 2);
  EXPECT_EQ(w_->tabs()->currentIndex(), MainWindow::kItemsTab);
  Settings settings;
  EXPECT_EQ(settings.text(kSelectedList).value(), QStringLiteral("Groceries"));
  EXPECT_EQ(settings.integer(kSelectedTab).value(), 2);

  w_->chooseList("Nowhere");
  List empty;
  empty.ID = 0;
  EXPECT_EQ(w_->cachedList(), empty);
  EXPECT_EQ(w_->itemsModel()->rowCount(), 0);
}

TEST_F(ActionsTest, AddItemBeforeAnyListSavesTheUnnamedNewList) {
  addItem()->setText("  2 cups flour ");
  QTest::keyClick(addItem(), Qt::Key_Return);
  EXPECT_TRUE(addItem()->text().isEmpty());
  const List saved = stored("");
  EXPECT_EQ(saved.ID, -1);
  ASSERT_EQ(saved.Items.size(), 1u);
  EXPECT_EQ(saved.Items[0],
            (Item{.Title = "", .Text = "2 cups flour", .Quantity = 1, .Checked = false}));
}

TEST_F(ActionsTest, AddItemSortsSavesAndIgnoresBlanks) {
  show(makeList("Groceries", {"milk", "+apples"}, 4));
  addItem()->setText("1 can beans");
  w_->itemsTab()->addButton->click();
  EXPECT_EQ(texts(w_->cachedList()), (std::vector<std::string>{"1 can beans", "milk", "+apples"}));
  EXPECT_EQ(stored("Groceries"), w_->cachedList());
  EXPECT_EQ(w_->itemsModel()->rowCount(), 3);

  const int before = db_->queued;
  w_->addItemAction(" \t ");
  EXPECT_EQ(db_->queued, before);
}

TEST_F(ActionsTest, TickMovesTheItemAfterTheOpenOnesAndSaves) {
  show(makeList("Groceries", {"apples", "bread", "milk"}, 4));
  w_->tickItem(0, true);
  EXPECT_EQ(texts(w_->cachedList()), (std::vector<std::string>{"bread", "milk", "+apples"}));
  EXPECT_EQ(stored("Groceries"), w_->cachedList());
  EXPECT_EQ(w_->itemsModel()->index(2).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  w_->tickItem(2, false);
  EXPECT_EQ(texts(w_->cachedList()), (std::vector<std::string>{"apples", "bread", "milk"}));
  EXPECT_EQ(db_->queued, 2);
}

TEST_F(ActionsTest, ClickingARowTicksItRightClickEditsIt) {
  show(makeList("Groceries", {"apples", "bread"}, 4));
  w_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w_));
  QListView* view = w_->itemsTab()->itemsW;
  const QPoint apples = view->visualRect(w_->itemsModel()->index(0)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, apples);
  EXPECT_EQ(texts(w_->cachedList()), (std::vector<std::string>{"bread", "+apples"}));

  const QPoint bread = view->visualRect(w_->itemsModel()->index(0)).center();
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, bread);
  EXPECT_EQ(w_->editingRow(), 0);
  EXPECT_EQ(addItem()->text(), QStringLiteral("bread"));
  EXPECT_FALSE(w_->itemsTab()->addButton->isEnabled());
  EXPECT_EQ(texts(w_->cachedList()), (std::vector<std::string>{"bread", "+apples"}));
}

TEST_F(ActionsTest, TappingAListRowChoosesIt) {
  ASSERT_TRUE(db_->Replace("cache", {makeList("Groceries", {"milk"}, 4)}));
  w_->storeListener({});
  w_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w_));
  w_->tabs()->setCurrentIndex(MainWindow::kListsTab);
  QListView* view = w_->listsTab()->lists;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(w_->listsModel()->index(0)).center());
  EXPECT_EQ(w_->tabs()->currentIndex(), MainWindow::kItemsTab);
  EXPECT_EQ(texts(w_->cachedList()), std::vector<std::string>{"milk"});
}

TEST_F(ActionsTest, EditKeepsTextUntrimmedAndSkipsSameOrEmpty) {
  show(makeList("Groceries", {"bread", "milk"}, 4));
  struct Case {
    const char* name;
    int row;
    const char* text;
    std::vector<std::string> items;
    bool saved;
  } cases[] = {
      {"same text", 1, "milk", {"bread", "milk"}, false},
      {"empty text keeps the item", 1, "", {"bread", "milk"}, false},
      {"new text, untrimmed, re-sorted", 1, " apples ", {" apples ", "bread"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = db_->queued;
    w_->startEditing(c.row);
    addItem()->setText(c.text);
    QTest::keyClick(addItem(), Qt::Key_Return);
    EXPECT_EQ(texts(w_->cachedList()), c.items);
    EXPECT_EQ(db_->queued - before, c.saved ? 1 : 0);
    // Back in add mode.
    EXPECT_FALSE(w_->editingRow());
    EXPECT_TRUE(addItem()->text().isEmpty());
    EXPECT_TRUE(w_->itemsTab()->addButton->isEnabled());
  }
  // Enter adds again.
  addItem()->setText("cheese");
  QTest::keyClick(addItem(), Qt::Key_Return);
  EXPECT_EQ(w_->cachedList().Items.size(), 3u);
}

TEST_F(ActionsTest, FocusLossLeavesEditModeAndLaterClearsTheEntry) {
  show(makeList("Groceries", {"bread", "milk"}, 4));
  w_->show();
  QApplication::setActiveWindow(w_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w_));

  // Before any edit, losing the focus keeps the typed text.
  addItem()->setFocus();
  ASSERT_TRUE(waitFor([&] { return addItem()->hasFocus(); }));
  addItem()->setText("typed");
  w_->itemsTab()->itemsW->setFocus();
  ASSERT_TRUE(waitFor([&] { return !addItem()->hasFocus(); }));
  EXPECT_EQ(addItem()->text(), QStringLiteral("typed"));

  w_->startEditing(1);
  ASSERT_TRUE(waitFor([&] { return addItem()->hasFocus(); }));
  EXPECT_EQ(addItem()->text(), QStringLiteral("milk"));
  w_->startEditing(0);  // another row while editing
  EXPECT_EQ(w_->editingRow(), 0);
  EXPECT_EQ(addItem()->text(), QStringLiteral("bread"));
  w_->itemsTab()->itemsW->setFocus();
  ASSERT_TRUE(waitFor([&] { return !addItem()->hasFocus(); }));
  EXPECT_FALSE(w_->editingRow());
  EXPECT_TRUE(addItem()->text().isEmpty());
  EXPECT_TRUE(w_->itemsTab()->addButton->isEnabled());

  // From the first edit on, every focus loss clears the entry, in add mode too.
  addItem()->setFocus();
  ASSERT_TRUE(waitFor([&] { return addItem()->hasFocus(); }));
  addItem()->setText("half typed");
  w_->itemsTab()->itemsW->setFocus();
  ASSERT_TRUE(waitFor([&] { return !addItem()->hasFocus(); }));
  EXPECT_TRUE(addItem()->text().isEmpty());
  EXPECT_EQ(texts(w_->cachedList()), (std::vector<std::string>{"bread", "milk"}));
}

TEST_F(ActionsTest, VanishedRowChangesNothing) {
  show(makeList("Groceries", {"bread", "milk", "+tea"}, 4));
  w_->startEditing(2);
  ASSERT_EQ(w_->editingRow(), 2);
  // A refresh from the store shortens the list meanwhile.
  ASSERT_TRUE(db_->Replace("cache", {makeList("Groceries", {"bread"}, 4)}));
  w_->storeListener({});
  const List shown = w_->cachedList();
  const int before = db_->queued;

  w_->tickItem(2, false);
  EXPECT_EQ(w_->cachedList(), shown);
  w_->finishEditing(2, QStringLiteral("green tea"));
  EXPECT_EQ(w_->cachedList(), shown);
  EXPECT_FALSE(w_->editingRow());  // edit mode left all the same
  EXPECT_TRUE(w_->itemsTab()->addButton->isEnabled());
  w_->startEditing(5);
  EXPECT_FALSE(w_->editingRow());
  EXPECT_TRUE(addItem()->text().isEmpty());
  EXPECT_EQ(db_->queued, before);
  EXPECT_EQ(w_->errorDialog(), nullptr);
}

TEST_F(ActionsTest, DeleteCompletedAsksThenPurgesOnlyOnTheItemsTab) {
  show(makeList("Groceries", {"bread", "+milk", "+tea"}, 4));
  w_->deleteCompletedAction()->trigger();
  QMessageBox* box = w_->confirmDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm"));
  EXPECT_EQ(box->text(), QStringLiteral("Please confirm the deletion"));
  box->button(QMessageBox::No)->click();
  EXPECT_EQ(w_->cachedList().Items.size(), 3u);

  Settings settings;
  for (int tab : {0, 1}) {
    ASSERT_TRUE(settings.setInteger(kSelectedTab, tab));
    w_->deleteCompletedAction()->trigger();
    w_->confirmDialog()->button(QMessageBox::Yes)->click();
    EXPECT_EQ(w_->cachedList().Items.size(), 3u) << "tab " << tab;
  }

  ASSERT_TRUE(settings.setInteger(kSelectedTab, 2));
  const int before = db_->queued;
  w_->deleteCompletedAction()->trigger();
  w_->confirmDialog()->button(QMessageBox::Yes)->click();
  EXPECT_EQ(texts(w_->cachedList()), std::vector<std::string>{"bread"});
  EXPECT_EQ(stored("Groceries"), w_->cachedList());
  EXPECT_EQ(db_->queued, before + 1);

  // Nothing ticked: nothing saved.
  w_->purge(true);
  EXPECT_EQ(db_->queued, before + 1);
}

TEST_F(ActionsTest, AboutShowsTheThreeLines) {
  w_->aboutAction()->trigger();
  ASSERT_NE(w_->aboutDialog(), nullptr);
  EXPECT_EQ(w_->aboutDialog()->windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(w_->aboutDialog()->text(),
            QStringLiteral("Cartly\nA native front-end for your\nMealie shopping lists"));
}

TEST_F(ActionsTest, FailedSavesShowOneDialogAndKeepTheChange) {
  show(makeList("Groceries", {"bread", "milk"}, 4));
  db_->failQueue = true;
  w_->tickItem(0, true);
  ASSERT_NE(w_->errorDialog(), nullptr);
  EXPECT_EQ(w_->errorDialog()->text(), QStringLiteral("disk full"));
  EXPECT_EQ(texts(w_->cachedList()), (std::vector<std::string>{"milk", "+bread"}));
  EXPECT_EQ(w_->itemsModel()->index(1).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // Adds fail silently.
  w_->addItemAction("cheese");
  EXPECT_EQ(w_->errorDialog()->text(), QStringLiteral("disk full"));

  // A newer error replaces the text of the open dialog.
  QMessageBox* first = w_->errorDialog();
  w_->storeListener(fail(Error("sync Lists: timeout")));
  EXPECT_EQ(w_->errorDialog(), first);
  EXPECT_EQ(first->text(), QStringLiteral("sync Lists: timeout"));
  EXPECT_EQ(w_->findChildren<QMessageBox*>().size(), 1);
}

TEST_F(ActionsTest, ListenerRebuildsFromTheStore) {
  show(makeList("Groceries", {"milk"}, 4));
  struct Case {
    const char* name;
    std::vector<List> cache;
    std::vector<std::string> names;
    List shown;
  } cases[] = {
      {"the shown list changed",
       {makeList("Hardware", {}, 5), makeList("Groceries", {"eggs"}, 4)},
       {"Groceries", "Hardware"},
       makeList("Groceries", {"eggs"}, 4)},
      {"the shown list is gone",
       {makeList("Hardware", {}, 5)},
       {"Hardware"},
       [] {
         List l;
         l.ID = 0;
         return l;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_->Replace("cache", c.cache));
    w_->storeListener({});
    EXPECT_EQ(w_->cachedListNames(), c.names);
    EXPECT_EQ(w_->listsModel()->rowCount(), static_cast<int>(c.names.size()));
    EXPECT_EQ(w_->cachedList().Name, c.shown.Name);
    EXPECT_EQ(texts(w_->cachedList()), texts(c.shown));
    EXPECT_EQ(w_->cachedList().ID, c.shown.ID);
  }

  // With nothing selected the shown list stays as it is.
  Settings settings;
  ASSERT_TRUE(settings.setText(kSelectedList, ""));
  w_->cachedList() = makeList("Local", {"x"});
  w_->storeListener({});
  EXPECT_EQ(texts(w_->cachedList()), std::vector<std::string>{"x"});
}

TEST_F(ActionsTest, ListenerFromTheLoopThreadRunsOnTheUiThread) {
  server_->put(makeList("Groceries", {"milk"}, 4));
  Settings settings;
  ASSERT_TRUE(settings.setText(kSelectedList, "Groceries"));
  QThread* uiThread = QThread::currentThread();
  QThread* ranOn = nullptr;
  QObject::connect(w_, &MainWindow::listenerRan, [&] { ranOn = QThread::currentThread(); });

  w_->syncNowAction()->trigger();  // the loop synchronises on its own thread
  ASSERT_TRUE(waitFor([&] { return ranOn != nullptr; }));
  EXPECT_EQ(ranOn, uiThread);
  EXPECT_EQ(w_->cachedListNames(), std::vector<std::string>{"Groceries"});
  EXPECT_EQ(texts(w_->cachedList()), std::vector<std::string>{"milk"});
}

TEST_F(ActionsTest, StressListenerAndActionsInterleave) {
  // The loop keeps synchronising while the user adds and ticks items: the
  // view never points past the list and every refresh lands on the UI thread.
  server_->put(makeList("Groceries", {"milk"}, 4));
  int refreshes = 0;
  QObject::connect(w_, &MainWindow::listenerRan, [&] { ++refreshes; });
  w_->syncNowAction()->trigger();
  ASSERT_TRUE(waitFor([&] { return refreshes > 0; }));
  w_->chooseList("Groceries");
  refreshes = 0;
  for (int i = 0; i < 200; ++i) {
    w_->addItemAction(QString("item %1").arg(i));
    w_->tickItem(static_cast<int>(w_->cachedList().Items.size()) - 1, i % 2 == 0);
    if (i % 20 == 0) w_->syncNowAction()->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(w_->itemsModel()->rowCount(), static_cast<int>(w_->cachedList().Items.size()));
  }
  w_->syncNowAction()->trigger();
  ASSERT_TRUE(waitFor([&] { return refreshes > 0; }));
  EXPECT_EQ(w_->errorDialog(), nullptr);
}

}  // namespace
}  // namespace cartly::testing
