// The keyboard: every shortcut reaches its action, the item keys act on the
// focused row (also under a filter, where view rows and list rows differ),
// editing ends with Enter or Escape, a list chosen by keyboard is stored, a
// new list takes the items typed next, and the item entry and the rows reach
// each other.
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <map>

#include "gui/about_dialog.h"
#include "gui/error_dialog.h"
#include "gui/gone_list_dialog.h"
#include "gui/item_editor.h"
#include "gui/item_menu.h"
#include "gui/items_model.h"
#include "gui/purge_dialog.h"
#include "gui/set_aside_dialog.h"
#include "gui/settings.h"
#include "gui_support.h"
#include "lists/item_order.h"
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

// A current Mealie list in Mealie's order: `unlabelled` items without a
// section, then `perSection` items in each of "Produce" and "Meat & Fish",
// and two ticked items.
List sectionedList(int unlabelled, int perSection) {
  List list = newList("Groceries");
  list.id = 4;
  list.details = ListDetails{.uuid = "5f0ba8a4-5b5e-4d67-9b06-1c2f2f9a3e11",
                             .labelOrder = {"produce", "meat"}};
  double position = 0;
  auto add = [&](const std::string& text, const std::string& labelId, const std::string& title,
                 bool checked) {
    list.items.push_back(Item{.title = title,
                              .text = text,
                              .quantity = 1,
                              .checked = checked,
                              .details = ItemDetails{.id = newUuid(),
                                                     .quantity = 0,
                                                     .note = text,
                                                     .labelId = labelId,
                                                     .position = position++}});
  };
  for (int i = 0; i < unlabelled; ++i) add("loose " + std::to_string(i), "", "", false);
  for (int i = 0; i < perSection; ++i) add("veg " + std::to_string(i), "produce", "Produce", false);
  for (int i = 0; i < perSection; ++i)
    add("meat " + std::to_string(i), "meat", "Meat & Fish", false);
  add("done 0", "", "", true);
  add("done 1", "produce", "Produce", true);
  sortItems(list);
  return list;
}

// Home, End and the page keys move over the headings of a sectioned list
// as over its items: a heading never traps the cursor, and the first row
// brings its heading into sight.
TEST_F(KeysTest, TheMovingKeysReachEveryEndOfASectionedList) {
  store({sectionedList(3, 10)});
  session().chooseList("Groceries");
  ItemsModel* model = qobject_cast<ItemsModel*>(ui_->items->model());
  ASSERT_NE(model, nullptr);
  // 0 "No Label", 1-3, 4 "Produce", 5-14, 15 "Meat & Fish", 16-25, 26 Done,
  // 27-28.
  ASSERT_EQ(model->kind(0), ItemsModel::RowKind::kSection);
  ASSERT_EQ(model->kind(4), ItemsModel::RowKind::kSection);
  ASSERT_EQ(model->kind(26), ItemsModel::RowKind::kDone);
  const int last = model->rowCount() - 1;
  ASSERT_EQ(last, 28);
  const struct {
    const char* name;
    int from;
    QKeyCombination keys;
    int to;  // -1: any row that can be current above `from`; -2: below it
  } cases[] = {
      {"Home", 20, QKeyCombination(Qt::Key_Home), 1},
      {"Ctrl+Home", 20, Qt::CTRL | Qt::Key_Home, 1},
      {"End", 1, QKeyCombination(Qt::Key_End), last},
      {"Ctrl+End", 1, Qt::CTRL | Qt::Key_End, last},
      {"Page Up onto the first heading", 5, QKeyCombination(Qt::Key_PageUp), 1},
      {"Page Up from the foot", last, QKeyCombination(Qt::Key_PageUp), -1},
      {"Page Down", 1, QKeyCombination(Qt::Key_PageDown), -2},
      {"Up over a heading", 5, QKeyCombination(Qt::Key_Up), 3},
      {"Down over a heading", 3, QKeyCombination(Qt::Key_Down), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    focusRow(ui_->items, c.from);
    press(c.keys);
    const QModelIndex now = ui_->items->currentIndex();
    ASSERT_TRUE(now.isValid());
    EXPECT_TRUE(now.flags() & Qt::ItemIsEnabled);
    if (c.to >= 0) {
      EXPECT_EQ(now.row(), c.to);
    } else if (c.to == -1) {
      EXPECT_LT(now.row(), c.from);
    } else {
      EXPECT_GT(now.row(), c.from);
    }
    if (c.to == 1) {
      EXPECT_EQ(ui_->items->verticalScrollBar()->value(), 0) << "the heading shows too";
    }
  }
}

// Shift+F10 and the Menu key (which the platform hands the view as a
// keyboard context menu) both open the focused item's menu.
TEST_F(KeysTest, ShiftF10AndTheMenuKeyOpenTheItemMenu) {
  store({makeList("Groceries", {"apples", "bread", "milk"}, 4)});
  session().chooseList("Groceries");
  const struct {
    const char* name;
    std::function<void()> ask;
  } cases[] = {
      {"Shift+F10", [&] { QTest::keyClick(ui_->items, Qt::Key_F10, Qt::ShiftModifier); }},
      {"Menu key",
       [&] {
         QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
         QApplication::sendEvent(ui_->items, &key);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_->items->setCurrentIndex(ui_->items->model()->index(1, 0));
    c.ask();
    QPointer<QMenu> menu = w_->findChild<QMenu*>(QStringLiteral("itemMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // It acts on the focused row: its Tick ticks bread.
    menu->findChild<QAction*>(QStringLiteral("menuTick"))->trigger();
    menu->close();
    ASSERT_TRUE(waitFor([&] { return menu.isNull(); }));
    EXPECT_TRUE(session().shownList().items.back().checked);
    EXPECT_EQ(session().shownList().items.back().text, "bread");
    session().undo();
  }
}

// In the empty item entry, where the focus usually is, the undo keys act on
// the list; with text in the entry they edit the text.
TEST_F(KeysTest, TheUndoKeysInTheEmptyEntryActOnTheList) {
  store({makeList("Groceries", {"apples"}, 4)});
  session().chooseList("Groceries");
  ui_->addItem->setFocus();
  ASSERT_TRUE(waitFor([&] { return ui_->addItem->hasFocus(); }));
  QTest::keyClicks(ui_->addItem, "eggs");
  press(Qt::Key_Return);
  auto rows = [&] { return texts(session().shownList()); };
  ASSERT_EQ(rows(), (std::vector<std::string>{"apples", "eggs"}));
  const struct {
    const char* name;
    const char* typed;
    QKeyCombination keys;
    std::vector<std::string> rows;
    const char* entry;
  } cases[] = {
      {"Ctrl+Z, empty: the add is undone", "", Qt::CTRL | Qt::Key_Z, {"apples"}, ""},
      {"Ctrl+Shift+Z, empty: done again",
       "",
       Qt::CTRL | Qt::SHIFT | Qt::Key_Z,
       {"apples", "eggs"},
       ""},
      {"Ctrl+Z with text: the text's", "tea", Qt::CTRL | Qt::Key_Z, {"apples", "eggs"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_->addItem->clear();
    QTest::keyClicks(ui_->addItem, c.typed);
    press(c.keys);
    EXPECT_EQ(rows(), c.rows);
    if (c.entry != nullptr) {
      EXPECT_EQ(ui_->addItem->text(), QString::fromUtf8(c.entry));
    } else {
      EXPECT_NE(ui_->addItem->text(), QString::fromUtf8(c.typed)) << "the entry's own undo";
    }
    EXPECT_EQ(focus(), ui_->addItem);
  }
}

// An item added lands where the user looks: current and in sight, under its
// heading, in a sectioned list and a long flat one alike; an undone delete
// too.
TEST_F(KeysTest, ANewItemIsCurrentAndInSight) {
  List flat = makeList("Flat", {}, 5);
  for (int i = 0; i < 60; ++i)
    flat.items.push_back(Item{.text = "item " + std::to_string(100 + i)});
  store({sectionedList(0, 30), flat});
  auto current = [&] { return ui_->items->currentIndex().data().toString().toStdString(); };
  auto inSight = [&] {
    return ui_->items->viewport()->rect().contains(
        ui_->items->visualRect(ui_->items->currentIndex()));
  };
  // Unlabelled, it opens the "No Label" section at the top.
  session().chooseList(listKey(sectionedList(0, 30)));
  ui_->addItem->setFocus();
  ASSERT_TRUE(waitFor([&] { return ui_->addItem->hasFocus(); }));
  ui_->items->scrollToBottom();
  QTest::keyClicks(ui_->addItem, "new thing");
  press(Qt::Key_Return);
  EXPECT_EQ(current(), "new thing");
  EXPECT_TRUE(inSight());
  EXPECT_EQ(ui_->items->verticalScrollBar()->value(), 0);
  EXPECT_EQ(ui_->items->model()->index(0, 0).data().toString(), QStringLiteral("No Label"));
  EXPECT_EQ(focus(), ui_->addItem) << "the next item is typed at once";

  // In a flat list, at its place in the order, far below.
  session().chooseList("Flat");
  ui_->items->scrollToTop();
  QTest::keyClicks(ui_->addItem, "zucchini");
  press(Qt::Key_Return);
  EXPECT_EQ(current(), "zucchini");
  EXPECT_TRUE(inSight());

  // A delete undone brings the item back into sight, current.
  ui_->items->scrollToTop();
  session().deleteItem(static_cast<int>(session().shownList().items.size()) - 1);
  session().undo();
  EXPECT_EQ(current(), "zucchini");
  EXPECT_TRUE(inSight());
}

// An item added under a filter that hides it is said to be hidden, with a
// button that shows everything again and the item with it.
TEST_F(KeysTest, ANewItemTheFilterHidesIsSaidToBeHidden) {
  store({makeList("Groceries", {"apples", "milk"}, 4), makeList("Bakery", {"rolls"}, 3)});
  session().chooseList("Groceries");
  auto* note = child<QWidget>(*w_, "filterNote");
  auto* noteText = child<QLabel>(*w_, "filterNoteText");
  filter_->setText("app");
  ui_->addItem->setFocus();
  QTest::keyClicks(ui_->addItem, "bread");
  press(Qt::Key_Return);
  EXPECT_TRUE(note->isVisibleTo(w_));
  EXPECT_EQ(noteText->text(), QStringLiteral("1 new item is hidden by the filter"));
  QTest::keyClicks(ui_->addItem, "cheese");
  press(Qt::Key_Return);
  EXPECT_EQ(noteText->text(), QStringLiteral("2 new items are hidden by the filter"));
  // One the filter shows changes nothing of that.
  QTest::keyClicks(ui_->addItem, "apple pie");
  press(Qt::Key_Return);
  EXPECT_EQ(noteText->text(), QStringLiteral("2 new items are hidden by the filter"));

  child<QToolButton>(*w_, "showAllItems")->click();
  EXPECT_TRUE(filter_->text().isEmpty());
  EXPECT_FALSE(note->isVisibleTo(w_));
  EXPECT_EQ(ui_->items->currentIndex().data().toString(), QStringLiteral("cheese"));

  // Another filter, or another list, forgets what the last one hid.
  filter_->setText("zz");
  QTest::keyClicks(ui_->addItem, "dates");
  press(Qt::Key_Return);
  EXPECT_TRUE(note->isVisibleTo(w_));
  filter_->setText("z");
  EXPECT_FALSE(note->isVisibleTo(w_));
  QTest::keyClicks(ui_->addItem, "eggs");
  press(Qt::Key_Return);
  EXPECT_TRUE(note->isVisibleTo(w_));
  session().chooseList("Bakery");
  EXPECT_FALSE(note->isVisibleTo(w_));
}

// The letters taken with Alt in one window or menu: each with what takes it.
std::map<QString, QStringList> mnemonicsOf(const QList<QAction*>& actions) {
  std::map<QString, QStringList> taken;
  for (QAction* action : actions) {
    if (action->isSeparator() || !action->isVisible()) continue;
    const QKeySequence key = QKeySequence::mnemonic(action->text());
    if (!key.isEmpty()) taken[key.toString()] << action->text();
  }
  return taken;
}

std::map<QString, QStringList> mnemonicsOf(QWidget* window) {
  std::map<QString, QStringList> taken;
  auto take = [&](const QString& text) {
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty()) taken[key.toString()] << text;
  };
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window) || widget->window() != window) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) take(button->text());
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) take(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) take(group->title());
  }
  if (auto* main = qobject_cast<QMainWindow*>(window)) {
    for (const auto& [key, holders] : mnemonicsOf(main->menuBar()->actions())) {
      taken[key] << holders;
    }
  }
  return taken;
}

// The letters two or more take.
QStringList collisions(const std::map<QString, QStringList>& taken) {
  QStringList clashes;
  for (const auto& [key, holders] : taken) {
    if (holders.size() > 1) clashes << key + ": " + holders.join(QStringLiteral(", "));
  }
  return clashes;
}

// Every menu under `menu`'s actions, `menu`'s own first.
void walkMenus(QMenu* menu, std::vector<QMenu*>& out) {
  out.push_back(menu);
  for (QAction* action : menu->actions()) {
    if (action->menu()) walkMenus(action->menu(), out);
  }
}

// No two things in one dialog, menu or the window itself answer to the same
// Alt+letter, and the item editor's Alt+S is Save.
TEST_F(KeysTest, NoDialogOrMenuHasTwoMnemonicsOfOneLetter) {
  List list = sectionedList(1, 1);
  store({list});
  session().chooseList(listKey(list));
  Catalog catalog;
  catalog.labels = {{.id = "produce", .name = "Produce"}, {.id = "meat", .name = "Meat & Fish"}};
  const Item food{.text = "2 cups flour",
                  .quantity = 2,
                  .details = ItemDetails{.id = newUuid(), .quantity = 2, .foodId = "flour"}};
  const struct {
    const char* name;
    std::function<QDialog*()> open;
  } dialogs[] = {
      {"item editor", [&] { return new ItemEditor(food, catalog, DisplayRules{}, w_); }},
      {"new item editor", [&] { return new ItemEditor(Item{}, catalog, DisplayRules{}, w_); }},
      {"purge",
       [&] {
         auto* d = new PurgeDialog(w_);
         d->ask(2, QStringLiteral("Groceries"));
         return d;
       }},
      {"error",
       [&] {
         auto* d = new ErrorDialog(w_);
         d->showError(QStringLiteral("It failed."), QStringLiteral("The details."));
         return d;
       }},
      {"about",
       [&] {
         auto* d = new AboutDialog(QIcon(), w_);
         d->showVersions(QStringLiteral("v2.0.0"));
         return d;
       }},
      {"gone list",
       [&] { return new GoneListDialog(QStringLiteral("Party"), {QStringLiteral("Cake")}, w_); }},
      {"changes set aside", [&] { return new SetAsideDialog(w_); }},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.name);
    QDialog* dialog = d.open();
    dialog->show();
    const std::map<QString, QStringList> taken = mnemonicsOf(dialog);
    EXPECT_EQ(collisions(taken), QStringList{});
    if (qobject_cast<ItemEditor*>(dialog)) {
      EXPECT_GE(taken.size(), 7u);  // its fields and both buttons
      EXPECT_EQ(taken.at(QStringLiteral("Alt+S")), QStringList{"&Save"});
    }
    delete dialog;
  }

  // Every menu of the menu bar and the item menu with its store sections.
  auto* itemMenu = new ItemMenu(session(), 0, w_);
  std::vector<QMenu*> menus;
  walkMenus(itemMenu, menus);
  for (QAction* action : w_->menuBar()->actions()) {
    if (action->menu()) walkMenus(action->menu(), menus);
  }
  ASSERT_GE(menus.size(), 5u);
  for (QMenu* menu : menus) {
    SCOPED_TRACE(menu->title().toStdString());
    EXPECT_EQ(collisions(mnemonicsOf(menu->actions())), QStringList{});
  }
  // The window itself: its menu bar and what shows in it.
  EXPECT_EQ(collisions(mnemonicsOf(w_)), QStringList{});
  delete itemMenu;

  // The Server settings dialog, with the sign-in form in it.
  auto* openSettings = w_->findChild<QAction*>(QStringLiteral("serverSettings"));
  ASSERT_NE(openSettings, nullptr);
  openSettings->trigger();
  auto* serverSettings = w_->findChild<QDialog*>(QStringLiteral("serverSettings"));
  ASSERT_NE(serverSettings, nullptr);
  ASSERT_TRUE(waitFor([&] { return serverSettings->isVisible(); }));
  EXPECT_EQ(collisions(mnemonicsOf(serverSettings)), QStringList{});
  serverSettings->close();

  // Alt+S in the item editor saves.
  auto* editor = new ItemEditor(food, catalog, DisplayRules{}, w_);
  editor->show();
  QApplication::setActiveWindow(editor);
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
  QSignalSpy saved(editor, &QDialog::accepted);
  QTest::keyClick(editor, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(waitFor([&] { return saved.count() == 1; }, std::chrono::seconds(2)));
  delete editor;
}

}  // namespace
}  // namespace cartly::testing
