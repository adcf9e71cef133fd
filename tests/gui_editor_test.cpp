// The item editor in the window: F2 on a structured row opens it with the
// server's units, foods and labels, Save changes the item here and on the
// server, Cancel and a name the catalog doesn't hold change nothing. The item
// menu's store sections, likewise.
#include <sys/stat.h>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>

#include "gui/item_editor.h"
#include "gui/items_model.h"
#include "gui_support.h"
#include "testing/fake_mealie.h"

namespace cartly::testing {
namespace {

// Runs the main window against a fake Mealie server and checks edits in both places: the rows
// shown, and the server's copy of the item once a sync has run. SetUp fills the server, signs in
// through the window's own fields and chooses the list. The tests then work an editor or a row's
// menu through its widgets, waiting on conditions because the window answers in its own time.
// `list` and `item` keep the server's ids, so that serverItem can find the flour item again
// whatever its text has become. The quantity parser is tested at the end without a window.
class EditorTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    server.addUser("alice", "secret");
    std::string bakery = server.addLabel("Bakery");
    server.addLabel("Dairy");
    std::string cup = server.addUnit("cup", "cups");
    std::string flour = server.addFood("flour");
    server.addFood("sugar");
    list = server.addModernList("Groceries");
    // Quantity 2 with this unit and food is shown as "2 cups flour", the text by which the tests
    // find the row.
    item = server.addModernItem(list, {{"quantity", 2},
                                       {"unitId", cup},
                                       {"foodId", flour},
                                       {"labelId", bakery},
                                       {"isFood", true}});
    // Without a label Bread comes before the Bakery section, which makes the flour item number 1
    // in itemTexts, counted from 0.
    server.addModernItem(list, {{"note", "Bread"}});
    w = &startWindow();
    ui.emplace(*w);
    // The spy has to exist before the click, or a signal sent early would go uncounted.
    QSignalSpy done(w, &MainWindow::connectFinished);
    ui->server->setText(QString::fromStdString(server.url()));
    ui->userName->setText("alice");
    ui->password->setText("secret");
    ui->connect->click();
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    w->session().chooseList("Groceries");
  }

  // Opens the editor on the row showing `text` with F2's action, and waits
  // for the catalog to reach its choosers.
  void pressF2On(const QString& text) {
    // Goes over the headings too, as itemRows counts every row of the view. Without a match the
    // current row stays as it was, and the action below works on that one.
    for (int row = 0; row < ui->itemRows(); ++row) {
      if (ui->itemText(row) == text) ui->items->setCurrentIndex(ui->items->model()->index(row, 0));
    }
    child<QAction>(*w, "editItem")->trigger();
  }
  // The texts of the item rows in the view's order, section headers left out.
  QStringList itemTexts() const {
    QStringList texts;
    for (int row = 0; row < ui->itemRows(); ++row) {
      const QModelIndex index = ui->items->model()->index(row, 0);
      // Headings are left out so that the tests' positions count items only, however many sections
      // are shown.
      if (index.data(ItemsModel::KindRole).toInt() == static_cast<int>(ItemsModel::RowKind::kItem))
        texts << index.data().toString();
    }
    return texts;
  }
  // Returns null once the failure is recorded, because ASSERT macros cannot be used in a function
  // that returns a value. Callers must check the result before using it.
  ItemEditor* open(const QString& text) {
    pressF2On(text);
    // The server has two foods and the chooser one entry more, so a count of 3 shows that the
    // catalog has arrived and not just that the editor is open.
    if (!waitFor([&] { return w->itemEditor() && w->itemEditor()->food->count() == 3; })) {
      ADD_FAILURE() << "no editor with the catalog";
      return nullptr;
    }
    return w->itemEditor();
  }
  // Reads the server afresh at each call, so it can be polled in waitFor. If the item is gone it
  // gives a null value, whose fields compare unequal to any text, and the wait goes on.
  nlohmann::json serverItem() {
    const nlohmann::json items = (*server.modernList(list))["listItems"];
    for (const auto& i : items)
      if (i["id"] == item) return i;
    return {};
  }

  FakeMealie server{0, MealieApi::kV2};
  std::string list, item;
  // Borrowed from startWindow. `ui` is optional because it can be built only once there is a
  // window.
  MainWindow* w = nullptr;
  std::optional<Widgets> ui;
};

TEST_F(EditorTest, SaveChangesTheItemHereAndOnTheServer) {
  ItemEditor* editor = open("2 cups flour");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->quantity->text(), "2");
  EXPECT_EQ(editor->unit->currentText(), "cup");
  EXPECT_EQ(editor->food->currentText(), "flour");
  EXPECT_EQ(editor->label->currentText(), "Bakery");
  editor->quantity->setText("1 3/4");
  // Typed with a capital, yet matched to the catalog's "sugar", whose spelling the preview shows.
  editor->food->setEditText("Sugar");
  EXPECT_EQ(editor->preview->text(), "1 ³/₄ cups sugar");
  editor->buttons->button(QDialogButtonBox::Save)->click();
  ASSERT_TRUE(waitFor([&] { return w->itemEditor() == nullptr; }));
  // Checked before the sync is asked for: the change must show here first.
  EXPECT_EQ(itemTexts().value(1), "1 ³/₄ cups sugar");  // after Bread, under "No Label"

  ui->syncNow->trigger();
  ASSERT_TRUE(waitFor([&] { return serverItem()["display"] == "1 ³/₄ cups sugar"; }));
  // Fields the editor was not asked to change, the empty note and the label, must survive the
  // save.
  EXPECT_EQ(serverItem()["note"], "");
  EXPECT_EQ(serverItem()["label"]["name"], "Bakery");

  // The catalog is kept beside the database, for the user only.
  const QString cache =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cartly-catalog.json";
  struct stat st {};
  ASSERT_EQ(::stat(cache.toLocal8Bit().constData(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600, read and write for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(EditorTest, CancelAndUnknownNamesChangeNothing) {
  ItemEditor* editor = open("2 cups flour");
  ASSERT_NE(editor, nullptr);
  editor->food->setEditText("caviar");
  editor->buttons->button(QDialogButtonBox::Save)->click();
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->problem->text(), "There is no food named “caviar”.");
  editor->quantity->setText("lots");
  editor->buttons->button(QDialogButtonBox::Save)->click();
  EXPECT_TRUE(editor->isVisible());
  editor->buttons->button(QDialogButtonBox::Cancel)->click();
  ASSERT_TRUE(waitFor([&] { return w->itemEditor() == nullptr; }));
  EXPECT_EQ(itemTexts().value(1), "2 cups flour");
  // Neither a refused Save nor Cancel may leave a step to undo.
  EXPECT_FALSE(w->session().canUndo());

  // A note item is still edited in the entry.
  pressF2On("Bread");
  EXPECT_EQ(w->itemEditor(), nullptr);
  EXPECT_EQ(ui->addItem->text(), "Bread");
}

TEST_F(EditorTest, ANewItemFromItsFieldsOrAsPlainText) {
  QAction* add = child<QAction>(*w, "newDetailedItem");
  ASSERT_TRUE(add->isEnabled());
  add->trigger();
  // Waits here instead of using open, which needs an existing row.
  ASSERT_TRUE(waitFor([&] { return w->itemEditor() && w->itemEditor()->food->count() == 3; }));
  ItemEditor* editor = w->itemEditor();
  ASSERT_NE(editor->plainText, nullptr);
  editor->buttons->button(QDialogButtonBox::Save)->click();
  EXPECT_TRUE(editor->isVisible());  // nothing given yet
  editor->quantity->setText("½");
  editor->unit->setEditText("cup");
  editor->food->setEditText("sugar");
  editor->buttons->button(QDialogButtonBox::Save)->click();
  ASSERT_TRUE(waitFor([&] { return w->itemEditor() == nullptr; }));
  EXPECT_EQ(itemTexts().value(1), "¹/₂ cup sugar");  // unlabelled items come first

  add->trigger();
  ASSERT_TRUE(waitFor([&] { return w->itemEditor() != nullptr; }));
  // The spaces around the name are dropped on saving. Plain text also switches the food field off.
  w->itemEditor()->plainText->setText("  Candles ");
  EXPECT_FALSE(w->itemEditor()->food->isEnabled());
  w->itemEditor()->buttons->button(QDialogButtonBox::Save)->click();
  ASSERT_TRUE(waitFor([&] { return w->itemEditor() == nullptr; }));
  // The order is now Bread, the sugar, Candles, then the flour under Bakery.
  EXPECT_EQ(itemTexts().value(2), "Candles");
}

TEST_F(EditorTest, TheItemMenuPutsAnItemInAnotherStoreSection) {
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // Opens the menu of the row showing `text` as the menu key does.
  auto menuOf = [&](const QString& text) -> QMenu* {
    for (QMenu* old : w->findChildren<QMenu*>("itemMenu")) {
      // A closed menu may be deleted only later. Waiting for the pointer to clear keeps findChild
      // below from returning the old menu.
      QPointer<QMenu> gone = old;
      old->close();
      waitFor([&] { return gone.isNull(); });
    }
    for (int row = 0; row < ui->itemRows(); ++row) {
      if (ui->itemText(row) == text) ui->items->setCurrentIndex(ui->items->model()->index(row, 0));
    }
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    // sendEvent delivers at once, so the menu can be looked up on the next line.
    QApplication::sendEvent(ui->items, &key);
    return w->findChild<QMenu*>("itemMenu");
  };
  // Lists the section names in menu order with "*" before the checked one, and gives an empty list
  // when there is no menu.
  auto sections = [](QMenu* menu) {
    QStringList shown;
    auto* sub = menu ? menu->findChild<QMenu*>("sectionMenu") : nullptr;
    if (sub == nullptr) return shown;
    for (QAction* action : sub->actions()) {
      if (!action->isSeparator()) shown << (action->isChecked() ? "*" : "") + action->text();
    }
    return shown;
  };
  auto choose = [](QMenu* menu, const QString& name) {
    for (QAction* action : menu->findChild<QMenu*>("sectionMenu")->actions()) {
      if (action->text() == name) action->trigger();
    }
    menu->close();
  };

  // Opening it reads the server's labels; the menu opened after offers them.
  ASSERT_NE(menuOf("2 cups flour"), nullptr);
  ASSERT_TRUE(waitFor([&] { return w->session().catalog().labels.size() == 2; }));
  QMenu* menu = menuOf("2 cups flour");
  EXPECT_EQ(sections(menu), (QStringList{"*Bakery", "Dairy", "No section"}));
  choose(menu, "Dairy");
  ui->syncNow->trigger();
  ASSERT_TRUE(waitFor([&] { return serverItem()["label"]["name"] == "Dairy"; }));
  // Only the section moved; the item's text is as before.
  EXPECT_EQ(serverItem()["display"], "2 cups flour");

  menu = menuOf("2 cups flour");
  EXPECT_EQ(sections(menu), (QStringList{"Bakery", "*Dairy", "No section"}));
  choose(menu, "No section");
  ui->syncNow->trigger();
  ASSERT_TRUE(waitFor([&] { return serverItem()["labelId"].is_null(); }));
}

// The item menu's store sections come in the list's own order (labels made
// after the list go last, as Mealie adds them), a name is shown as written,
// "&" and all, and choosing it puts the item there.
TEST_F(EditorTest, TheSectionMenuFollowsTheListsOrderAndShowsNamesAsWritten) {
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  for (const char* name : {"Produce", "Meat & Fish", "Deli"}) server.addLabel(name);
  server.addModernItem(list, {{"note", "Salt"}});  // the list moves: it is read again
  ui->syncNow->trigger();
  ASSERT_TRUE(waitFor([&] {
    const List& shown = w->session().shownList();
    // Bakery and Dairy from SetUp and the three added here.
    return shown.details && shown.details->labelOrder.size() == 5;
  }));
  auto openMenu = [&]() -> QMenu* {
    for (QMenu* old : w->findChildren<QMenu*>("itemMenu")) {
      QPointer<QMenu> gone = old;
      old->close();
      waitFor([&] { return gone.isNull(); });
    }
    for (int row = 0; row < ui->itemRows(); ++row) {
      if (ui->itemText(row) == "2 cups flour")
        ui->items->setCurrentIndex(ui->items->model()->index(row, 0));
    }
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(ui->items, &key);
    return w->findChild<QMenu*>("itemMenu");
  };
  ASSERT_NE(openMenu(), nullptr);
  ASSERT_TRUE(waitFor([&] { return w->session().catalog().labels.size() == 5; }));
  QMenu* sections = openMenu()->findChild<QMenu*>("sectionMenu");
  ASSERT_NE(sections, nullptr);
  QStringList texts;
  for (QAction* action : sections->actions()) {
    if (action->isSeparator()) continue;
    texts << action->text();
    // Qt reads a single "&" as marking an Alt letter and "&&" as a plain "&", so names must reach
    // the menu doubled.
    EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
  }
  EXPECT_EQ(texts,
            (QStringList{"Bakery", "Dairy", "Produce", "Meat && Fish", "Deli", "No section"}));
  for (QAction* action : sections->actions()) {
    if (action->text() == "Meat && Fish") action->trigger();
  }
  ui->syncNow->trigger();
  // The doubling is for display only: the server's label still has one "&".
  ASSERT_TRUE(waitFor([&] { return serverItem()["label"]["name"] == "Meat & Fish"; }));
}

TEST(ItemEditorQuantityTest, ReadsWhatPeopleType) {
  struct Case {
    const char* text;
    // Empty when the text is no quantity, which differs from the 0 that an empty text gives. "1/0"
    // is refused too.
    std::optional<double> value;
  } cases[] = {{"1.75", 1.75}, {"1 3/4", 1.75}, {"1 ³/₄", 1.75}, {"½", 0.5}, {" 2 ", 2.0},
               {"", 0.0},      {"lots", {}},    {"2 cups", {}},  {"1/0", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Exact comparison works because 1.75, 0.5 and 2 have exact binary values.
    EXPECT_EQ(ItemEditor::parseQuantity(QString::fromUtf8(c.text)), c.value);
  }
}

}  // namespace
}  // namespace cartly::testing
