// The keyboard: every shortcut reaches its action, the item keys act on the
// focused row (also under a filter, where view rows and list rows differ),
// editing ends with Enter or Escape, a list chosen by keyboard is stored, a
// new list takes the items typed next, and the item entry and the rows reach
// each other.
#include <QDialog>
#include <QLabel>
#include <QMenu>

#include "gui/settings.h"
#include "gui_support.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_client.h"

namespace cartly::testing {
namespace {

class KeysTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    WindowDeps d = deps();
    d.openDb = [this](const std::string&) -> Result<std::shared_ptr<Db>> { return db_; };
    d.offlineClient = [this] { return server_; };
    w_ = &startWindow(std::move(d));
    ui_.emplace(*w_);
    w_->show();
    QApplication::setActiveWindow(w_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_));
    filter_ = child<QLineEdit>(*w_, "filter");
  }

  ListSession& session() { return w_->session(); }
  void store(const std::vector<List>& lists) {
    ASSERT_TRUE(db_->replace(Collection::kCache, lists));
    ASSERT_TRUE(db_->replace(Collection::kOriginal, lists));
    session().storeListener({});
  }
  // Presses `keys` on whatever has the focus.
  void press(QKeyCombination keys) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w_;
    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
  }
  void focusRow(QListView* view, int row) {
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
    view->setCurrentIndex(view->model()->index(row, 0));
  }
  QWidget* focus() const { return QApplication::focusWidget(); }

  std::shared_ptr<VolatileMemoryDb> db_ = std::make_shared<VolatileMemoryDb>("cartly-db");
  std::shared_ptr<FakeClient> server_ = std::make_shared<FakeClient>();
  MainWindow* w_ = nullptr;
  std::optional<Widgets> ui_;
  QLineEdit* filter_ = nullptr;
};

TEST_F(KeysTest, ShortcutsReachTheirActions) {
  store({makeList("Groceries", {"milk"}, 4)});
  Settings settings;

  // Alt+2 and Alt+1 bring the items or the lists forward as a click would:
  // the choice is stored.
  for (int tab : {ListSession::kItemsTab, ListSession::kListsTab}) {
    press(Qt::ALT | Qt::Key(Qt::Key_1 + tab - ListSession::kListsTab));
    EXPECT_EQ(ui_->page(), tab);
    EXPECT_EQ(settings.integer(kSelectedTab).value(), tab);
  }
  // Ctrl+, opens the server settings, a dialog and no page to come back to.
  press(Qt::CTRL | Qt::Key_Comma);
  EXPECT_EQ(ui_->page(), ListSession::kServerTab);
  EXPECT_EQ(settings.integer(kSelectedTab).value(), ListSession::kListsTab);
  auto* dialog = child<QDialog>(*w_, "serverSettings");
  ASSERT_TRUE(waitFor([&] { return dialog->isAncestorOf(focus()); }));
  dialog->close();
  QApplication::setActiveWindow(w_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w_));

  // Ctrl+N with no list chosen leads to the Lists tab and says why.
  press(Qt::CTRL | Qt::Key_N);
  EXPECT_EQ(ui_->page(), ListSession::kListsTab);
  EXPECT_FALSE(child<QLabel>(*w_, "notice")->text().isEmpty());
  session().chooseList("Groceries");
  ui_->pages->choose(ListSession::kListsTab);
  press(Qt::CTRL | Qt::Key_N);
  EXPECT_EQ(ui_->page(), ListSession::kItemsTab);
  EXPECT_EQ(focus(), ui_->addItem);

  press(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
  EXPECT_EQ(ui_->page(), ListSession::kListsTab);
  EXPECT_EQ(focus(), ui_->addList);

  press(Qt::CTRL | Qt::Key_F);
  EXPECT_EQ(focus(), filter_);

  // F5 and Ctrl+R: "Sync now" stores "Online" and goes online.
  press(Qt::Key_F5);
  EXPECT_TRUE(settings.boolean(kOnline).value());
  EXPECT_TRUE(session().store()->isOnline());

  press(Qt::CTRL | Qt::Key_Q);
  EXPECT_FALSE(w_->isVisible());
}

TEST_F(KeysTest, ItemKeysActOnTheFocusedRowAlsoUnderAFilter) {
  store({makeList("Groceries", {"apples", "bread", "milk"}, 4)});
  session().chooseList("Groceries");
  auto rows = [&] { return texts(session().shownList()); };

  // "br" leaves one view row, the list's second: Space ticks bread.
  filter_->setText("br");
  ASSERT_EQ(ui_->itemRows(), 1);
  focusRow(ui_->items, 0);
  press(Qt::Key_Space);
  EXPECT_EQ(rows(), (std::vector<std::string>{"apples", "milk", "+bread"}));
  filter_->clear();

  // F2 edits the focused row; Escape leaves it unchanged.
  focusRow(ui_->items, 1);
  press(Qt::Key_F2);
  ASSERT_EQ(session().editingRow(), 1);
  EXPECT_EQ(focus(), ui_->addItem);
  EXPECT_EQ(ui_->addItem->text(), QStringLiteral("milk"));
  EXPECT_TRUE(child<QWidget>(*w_, "editBar")->isVisibleTo(w_));
  EXPECT_TRUE(child<QLabel>(*w_, "editHint")->text().contains("milk"));
  press(Qt::Key_Escape);
  EXPECT_FALSE(session().editingRow());
  EXPECT_FALSE(child<QWidget>(*w_, "editBar")->isVisibleTo(w_));
  EXPECT_EQ(rows(), (std::vector<std::string>{"apples", "milk", "+bread"}));

  // F2 then Enter saves the edit.
  focusRow(ui_->items, 1);
  press(Qt::Key_F2);
  ui_->addItem->setText("oat milk");
  press(Qt::Key_Return);
  EXPECT_EQ(rows(), (std::vector<std::string>{"apples", "oat milk", "+bread"}));

  // Delete removes the focused row; Ctrl+Z brings it back, then the edit
  // goes too.
  focusRow(ui_->items, 0);
  press(Qt::Key_Delete);
  EXPECT_EQ(rows(), (std::vector<std::string>{"oat milk", "+bread"}));
  auto* undo = child<QAction>(*w_, "undo");
  EXPECT_TRUE(undo->isEnabled());
  press(Qt::CTRL | Qt::Key_Z);
  EXPECT_EQ(rows(), (std::vector<std::string>{"apples", "oat milk", "+bread"}));
  press(Qt::CTRL | Qt::Key_Z);
  EXPECT_EQ(rows(), (std::vector<std::string>{"apples", "milk", "+bread"}));
  // Ctrl+Shift+Z does the edit again.
  auto* redo = child<QAction>(*w_, "redo");
  EXPECT_TRUE(redo->isEnabled());
  press(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
  EXPECT_EQ(rows(), (std::vector<std::string>{"apples", "oat milk", "+bread"}));
  press(Qt::CTRL | Qt::Key_Z);

  // Delete in the entry deletes text, not an item.
  ui_->addItem->setFocus();
  ui_->addItem->setText("xy");
  ui_->addItem->setCursorPosition(0);
  press(Qt::Key_Delete);
  EXPECT_EQ(ui_->addItem->text(), QStringLiteral("y"));
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(KeysTest, DeleteButtonWhileEditingRemovesThatItem) {
  store({makeList("Groceries", {"apples", "bread"}, 4)});
  session().chooseList("Groceries");
  session().startEditing(1);
  child<QToolButton>(*w_, "deleteEdited")->click();
  EXPECT_FALSE(session().editingRow());
  EXPECT_EQ(texts(session().shownList()), std::vector<std::string>{"apples"});
}

TEST_F(KeysTest, KeyboardChoosesAListAndStoresIt) {
  store({makeList("Bakery", {"rolls"}, 3), makeList("Groceries", {"milk"}, 4)});
  ui_->pages->choose(ListSession::kListsTab);
  focusRow(ui_->lists, 0);
  press(Qt::Key_Down);
  EXPECT_EQ(ui_->lists->currentIndex().row(), 1);
  press(Qt::Key_Return);
  EXPECT_EQ(ui_->page(), ListSession::kItemsTab);
  EXPECT_EQ(Settings().text(kSelectedList).value(), QStringLiteral("Groceries"));
  EXPECT_EQ(texts(session().shownList()), std::vector<std::string>{"milk"});
}

TEST_F(KeysTest, ANewListTakesTheItemsTypedNext) {
  ui_->pages->choose(ListSession::kListsTab);
  ui_->addList->setFocus();
  ASSERT_TRUE(waitFor([&] { return ui_->addList->hasFocus(); }));
  QTest::keyClicks(ui_->addList, "Groceries");
  press(Qt::Key_Return);
  EXPECT_EQ(ui_->page(), ListSession::kItemsTab);
  ASSERT_EQ(focus(), ui_->addItem);
  QTest::keyClicks(focus(), "Local item 1");
  press(Qt::Key_Return);
  EXPECT_EQ(session().names(), std::vector<std::string>{"Groceries"});
  EXPECT_EQ(texts(session().shownList()), std::vector<std::string>{"Local item 1"});

  // Ctrl+N on the lists adds to the chosen list.
  press(Qt::ALT | Qt::Key_1);
  ASSERT_EQ(ui_->page(), ListSession::kListsTab);
  press(Qt::CTRL | Qt::Key_N);
  EXPECT_EQ(ui_->page(), ListSession::kItemsTab);
  EXPECT_EQ(focus(), ui_->addItem);

  // Choosing a list by keyboard leads to its entry too.
  press(Qt::ALT | Qt::Key_1);
  focusRow(ui_->lists, 0);
  press(Qt::Key_Return);
  EXPECT_EQ(ui_->page(), ListSession::kItemsTab);
  EXPECT_EQ(focus(), ui_->addItem);
}

TEST_F(KeysTest, TheItemEntryAndTheRowsReachEachOther) {
  store({makeList("Groceries", {"apples", "bread", "milk"}, 4)});
  session().chooseList("Groceries");
  ui_->addItem->setFocus();
  ASSERT_TRUE(waitFor([&] { return ui_->addItem->hasFocus(); }));

  // Down: into the rows, on the first while none is current.
  press(Qt::Key_Down);
  EXPECT_EQ(focus(), ui_->items);
  EXPECT_EQ(ui_->items->currentIndex().row(), 0);
  press(Qt::Key_Down);
  EXPECT_EQ(ui_->items->currentIndex().row(), 1);
  // Escape: back to the entry, the row staying selected.
  press(Qt::Key_Escape);
  EXPECT_EQ(focus(), ui_->addItem);
  EXPECT_EQ(ui_->items->currentIndex().row(), 1);

  // F2 in the entry edits the selected row.
  press(Qt::Key_F2);
  EXPECT_EQ(session().editingRow(), 1);
  EXPECT_EQ(ui_->addItem->text(), QStringLiteral("bread"));
  press(Qt::Key_Escape);
  EXPECT_FALSE(session().editingRow());

  // Down again returns to the selected row.
  press(Qt::Key_Down);
  EXPECT_EQ(focus(), ui_->items);
  EXPECT_EQ(ui_->items->currentIndex().row(), 1);
}

TEST_F(KeysTest, DeleteCompletedIsAnEditActionOnCtrlShiftDelete) {
  store({makeList("Groceries", {"apples", "+bread"}, 4)});
  session().chooseList("Groceries");
  QStringList menus;
  for (QObject* holder : ui_->deleteCompleted->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(holder)) menus << menu->title();
  }
  EXPECT_EQ(menus, QStringList{"&Edit"});

  // From the item entry, where Delete alone edits the text.
  ui_->addItem->setFocus();
  ASSERT_TRUE(waitFor([&] { return ui_->addItem->hasFocus(); }));
  press(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete);
  ASSERT_TRUE(waitFor([&] { return ui_->confirmDialog() != nullptr; }));
  ui_->confirmDialog()->button(QMessageBox::Yes)->click();
  EXPECT_EQ(texts(session().shownList()), std::vector<std::string>{"apples"});
}

}  // namespace
}  // namespace cartly::testing
