// The lists and items panes' wiring: keys and clicks reach the session and the
// views show the session's state; the menu's "Delete completed" and "About",
// the error dialog, and the store listener handed over to the UI thread. The
// actions' own rules are tested on the session (session_actions_test).
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QThread>
#include <QWindow>

#include "base/version.h"
#include "gui/settings.h"
#include "gui_support.h"
#include "sync/store.h"
#include "sync/volatile_memory_db.h"
#include "testing/fake_client.h"

namespace cartly::testing {
namespace {

// The in-memory database, failing queued saves on demand.
class FailingDb : public VolatileMemoryDb {
 public:
  FailingDb() : VolatileMemoryDb("cartly-db") {}
  Status queue(const std::string& cacheKey, const std::string& originalKey) override {
    if (failQueue) return fail(Error("disk full"));
    return VolatileMemoryDb::queue(cacheKey, originalKey);
  }
  std::atomic<bool> failQueue{false};
};

class ActionsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A window working offline: the fake server behind the offline client
    // is reached only when a test goes online.
    ASSERT_TRUE(Settings().setBoolean(kOnline, false));
    WindowDeps d = deps();
    d.openDb = [this](const std::string&) -> Result<std::shared_ptr<Db>> { return db_; };
    d.offlineClient = [this] { return server_; };
    w_ = &startWindow(std::move(d));
    ui_.emplace(*w_);
  }

  ListSession& session() { return w_->session(); }
  // Stores `list` as the server's copy and shows it, as after a sync.
  void show(const List& list) {
    ASSERT_TRUE(db_->replace(Collection::kCache, {list}));
    ASSERT_TRUE(db_->replace(Collection::kOriginal, {list}));
    session().chooseList(list.name);
  }
  void showWindow() {
    w_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w_));
  }
  // The item view's rows as texts, ticks after a '+'.
  std::vector<std::string> shownRows() {
    std::vector<std::string> rows;
    for (int i = 0; i < ui_->itemRows(); ++i) {
      rows.push_back((ui_->itemTicked(i) ? "+" : "") + ui_->itemText(i).toStdString());
    }
    return rows;
  }
  QPoint itemRow(int row) {
    return ui_->items->visualRect(ui_->items->model()->index(row, 0)).center();
  }
  // The middle of row `row`'s check box, in the viewport.
  QPoint itemBox(int row) {
    const QRect rect = ui_->items->visualRect(ui_->items->model()->index(row, 0));
    const int box = ui_->items->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    return {rect.left() + 4 + box / 2, rect.center().y()};
  }
  // A double click as a pointer makes it: press, release, double click,
  // release.
  void doubleClick(QPoint at) {
    QWidget* viewport = ui_->items->viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
      const Qt::MouseButtons held =
          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton, held,
                        Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  }
  // A right click at `at` on the item rows: the press and release, then the
  // context menu event the platform makes of them, in that order at once.
  // Queued through the window instead, the menu could open between the two
  // and take the release as a click that closes it.
  void rightClick(QPoint at) {
    QWidget* viewport = ui_->items->viewport();
    QTest::mouseClick(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
  }
  // The menu key on the items view.
  void menuKey() {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(ui_->items, &event);
  }
  // The item menu, once open; null when none opens.
  QMenu* itemMenu() {
    QMenu* menu = nullptr;
    waitFor(
        [&] {
          menu = w_->findChild<QMenu*>(QStringLiteral("itemMenu"));
          return menu != nullptr && menu->isVisible();
        },
        std::chrono::seconds(10));
    return menu != nullptr && menu->isVisible() ? menu : nullptr;
  }
  void closeMenus() {
    for (QMenu* menu : w_->findChildren<QMenu*>(QStringLiteral("itemMenu"))) {
      QPointer<QMenu> gone = menu;
      menu->close();
      ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
    }
  }
  // The menu's entries as shown, without their keys.
  static QStringList entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    return texts;
  }
  void trigger(QMenu* menu, const char* name) {
    auto* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
    menu->close();
  }

  std::shared_ptr<FailingDb> db_ = std::make_shared<FailingDb>();
  std::shared_ptr<FakeClient> server_ = std::make_shared<FakeClient>();
  MainWindow* w_ = nullptr;
  std::optional<Widgets> ui_;
};

TEST_F(ActionsTest, EnterAndTheButtonAddListsAndClearTheEntry) {
  struct Case {
    const char* typed;
    bool button;
    std::vector<std::string> rows;
  } cases[] = {
      {"  Groceries \t", false, {"Groceries"}},
      {"   ", false, {"Groceries"}},
      {"Hardware", true, {"Groceries", "Hardware"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ui_->addList->setText(c.typed);
    if (c.button) {
      ui_->addListButton->click();
    } else {
      QTest::keyClick(ui_->addList, Qt::Key_Return);
    }
    EXPECT_TRUE(ui_->addList->text().isEmpty());
    EXPECT_EQ(session().names(), c.rows);
    ASSERT_EQ(ui_->listRows(), static_cast<int>(c.rows.size()));
    EXPECT_EQ(ui_->lists->model()->index(ui_->listRows() - 1, 0).data().toString(),
              QString::fromStdString(c.rows.back()));
    // The list added last is the one shown.
    EXPECT_EQ(session().shownList().name, c.rows.back());
  }
  EXPECT_EQ(ui_->page(), ListSession::kItemsTab);
}

TEST_F(ActionsTest, TappingAListRowChoosesIt) {
  ASSERT_TRUE(db_->replace(Collection::kCache, {makeList("Groceries", {"milk"}, 4)}));
  session().storeListener({});
  showWindow();
  ui_->pages->choose(ListSession::kListsTab);
  QTest::mouseClick(ui_->lists->viewport(), Qt::LeftButton, {},
                    ui_->lists->visualRect(ui_->lists->model()->index(0, 0)).center());
  EXPECT_EQ(ui_->page(), ListSession::kItemsTab);
  EXPECT_EQ(shownRows(), std::vector<std::string>{"milk"});
  // Stored where the next start finds them.
  Settings settings;
  EXPECT_EQ(settings.text(kSelectedList).value(), QStringLiteral("Groceries"));
  EXPECT_EQ(settings.integer(kSelectedTab).value(), ListSession::kItemsTab);
}

TEST_F(ActionsTest, EnterAndTheButtonAddItems) {
  show(makeList("Groceries", {"milk", "+apples"}, 4));
  ui_->addItem->setText("  1 can beans ");
  QTest::keyClick(ui_->addItem, Qt::Key_Return);
  EXPECT_TRUE(ui_->addItem->text().isEmpty());
  ui_->addItem->setText("bread");
  ui_->addButton->click();
  EXPECT_TRUE(ui_->addItem->text().isEmpty());
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"1 can beans", "bread", "milk", "+apples"}));
  EXPECT_EQ(texts(session().shownList()), shownRows());
}

TEST_F(ActionsTest, WhereAClickLandsDecidesWhatItDoes) {
  showWindow();
  const std::vector<std::string> untouched{"apples", "bread"};
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> rows;
    std::optional<int> editing;
    bool menu;
  } cases[] = {
      {"click on the box",
       [&] { QTest::mouseClick(ui_->items->viewport(), Qt::LeftButton, {}, itemBox(0)); },
       {"bread", "+apples"},
       std::nullopt,
       false},
      // The first click ticks; the row that slid under the pointer stays.
      {"double click on the box",
       [&] { doubleClick(itemBox(0)); },
       {"bread", "+apples"},
       std::nullopt,
       false},
      {"click on the text",
       [&] { QTest::mouseClick(ui_->items->viewport(), Qt::LeftButton, {}, itemRow(0)); },
       untouched, std::nullopt, false},
      {"double click on the text", [&] { doubleClick(itemRow(0)); }, untouched, 0, false},
      {"right click", [&] { rightClick(itemRow(0)); }, untouched, std::nullopt, true},
      {"menu key",
       [&] {
         ui_->items->setCurrentIndex(ui_->items->model()->index(0, 0));
         menuKey();
       },
       untouched, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session().leaveEditMode();
    // A list of its own per case: the session keeps the lists it has shown.
    show(makeList(std::string("Groceries, ") + c.name, {"apples", "bread"}, 4));
    ui_->items->setCurrentIndex({});
    c.act();
    EXPECT_EQ(shownRows(), c.rows);
    EXPECT_EQ(texts(session().shownList()), c.rows);
    EXPECT_EQ(session().editingRow(), c.editing);
    QMenu* menu = c.menu ? itemMenu() : nullptr;
    EXPECT_EQ(menu != nullptr, c.menu);
    if (menu != nullptr) {
      EXPECT_EQ(entries(menu), (QStringList{"Tick", "Edit", "Delete"}));
    }
    if (c.rows == untouched) {
      // The row is selected: it is the one the keys and the menu act on.
      EXPECT_EQ(ui_->items->currentIndex().row(), 0);
    }
    closeMenus();
  }
}

TEST_F(ActionsTest, TheItemMenuActsOnItsRowEvenAfterTheListMoved) {
  show(makeList("Groceries", {"apples", "bread", "+tea"}, 4));
  showWindow();
  struct Step {
    const char* what;
    int row;
    const char* first;                // the menu's first entry
    std::function<void()> meanwhile;  // while the menu is open
    const char* action;
    std::vector<std::string> after;
  } steps[] = {
      {"tick", 1, "Tick", nullptr, "menuTick", {"apples", "+bread", "+tea"}},
      {"untick", 2, "Untick", nullptr, "menuTick", {"apples", "tea", "+bread"}},
      {"edit", 1, "Tick", nullptr, "menuEdit", {"apples", "tea", "+bread"}},
      {"delete after the list moved",
       1,
       "Tick",
       [&] { session().tick(0, true); },
       "menuDelete",
       {"+apples", "+bread"}},
      {"tick an item gone meanwhile",
       0,
       "Untick",
       [&] { session().deleteItem(0); },
       "menuTick",
       {"+bread"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    session().leaveEditMode();
    rightClick(itemRow(step.row));
    QMenu* menu = itemMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu).value(0), QString::fromLatin1(step.first));
    if (step.meanwhile) step.meanwhile();
    trigger(menu, step.action);
    EXPECT_EQ(texts(session().shownList()), step.after);
    if (std::string_view(step.action) == "menuEdit") {
      EXPECT_EQ(session().editingRow(), 1);
      EXPECT_EQ(ui_->addItem->text(), QStringLiteral("tea"));
    }
    closeMenus();
  }
}

TEST_F(ActionsTest, FocusLossLeavesEditModeAndLaterClearsTheEntry) {
  show(makeList("Groceries", {"bread", "milk"}, 4));
  w_->show();
  QApplication::setActiveWindow(w_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w_));
  UpdatingEntry* entry = ui_->addItem;

  // Before any edit, losing the focus keeps the typed text.
  entry->setFocus();
  ASSERT_TRUE(waitFor([&] { return entry->hasFocus(); }));
  entry->setText("typed");
  ui_->items->setFocus();
  ASSERT_TRUE(waitFor([&] { return !entry->hasFocus(); }));
  EXPECT_EQ(entry->text(), QStringLiteral("typed"));

  session().startEditing(1);
  ASSERT_TRUE(waitFor([&] { return entry->hasFocus(); }));
  EXPECT_EQ(entry->text(), QStringLiteral("milk"));
  session().startEditing(0);  // another row while editing
  EXPECT_EQ(entry->text(), QStringLiteral("bread"));
  ui_->items->setFocus();
  ASSERT_TRUE(waitFor([&] { return !entry->hasFocus(); }));
  EXPECT_FALSE(session().editingRow());
  EXPECT_TRUE(entry->text().isEmpty());
  EXPECT_TRUE(ui_->addButton->isEnabled());

  // From the first edit on, every focus loss clears the entry, in add mode too.
  entry->setFocus();
  ASSERT_TRUE(waitFor([&] { return entry->hasFocus(); }));
  entry->setText("half typed");
  ui_->items->setFocus();
  ASSERT_TRUE(waitFor([&] { return !entry->hasFocus(); }));
  EXPECT_TRUE(entry->text().isEmpty());
  EXPECT_EQ(texts(session().shownList()), (std::vector<std::string>{"bread", "milk"}));
}

TEST_F(ActionsTest, DeleteCompletedAsksThenPurgesOnlyWhereTheItemsShow) {
  show(makeList("Groceries", {"bread", "+milk", "+tea"}, 4));  // stores the Items tab
  ui_->deleteCompleted->trigger();
  QMessageBox* box = ui_->confirmDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm"));
  EXPECT_EQ(box->text(), QStringLiteral("Delete 2 completed items from Groceries?"));
  box->button(QMessageBox::No)->click();
  EXPECT_EQ(ui_->itemRows(), 3);

  // Folded into one pane, the user went back to the lists while it asked:
  // a yes does nothing.
  w_->resize(480, 640);
  showWindow();
  ASSERT_TRUE(waitFor([&] { return ui_->pages->narrow(); }));
  ui_->deleteCompleted->trigger();
  child<QToolButton>(*w_, "backToLists")->click();
  ASSERT_EQ(ui_->page(), ListSession::kListsTab);
  ui_->confirmDialog()->button(QMessageBox::Yes)->click();
  EXPECT_EQ(ui_->itemRows(), 3);

  // Side by side, the items show whichever pane the session heard of last.
  w_->resize(960, 640);
  ASSERT_TRUE(waitFor([&] { return !ui_->pages->narrow(); }));
  ui_->deleteCompleted->trigger();
  ui_->confirmDialog()->button(QMessageBox::Yes)->click();
  EXPECT_EQ(shownRows(), std::vector<std::string>{"bread"});
  EXPECT_EQ(session().store()->lists().at("Groceries"), session().shownList());
}

TEST_F(ActionsTest, AboutShowsTheVersion) {
  ui_->about->trigger();
  QMessageBox* box = ui_->aboutDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(box->text(),
            QStringLiteral("Cartly\nA native front-end for your\nMealie shopping lists"));
  EXPECT_EQ(box->informativeText(),
            QStringLiteral("Version ") +
                QString::fromLatin1(VersionNumber.data(), qsizetype(VersionNumber.size())));
}

TEST_F(ActionsTest, FailedSavesShowOneDialogBackgroundFailuresNone) {
  show(makeList("Groceries", {"bread", "milk"}, 4));
  db_->failQueue = true;
  session().tick(0, true);
  // The save fails on the store's writer, and is told when it has.
  ASSERT_TRUE(waitFor([&] { return ui_->errorDialog() != nullptr; }));
  QMessageBox* first = ui_->errorDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(),
            QStringLiteral("Couldn't save the change to Groceries on this computer."));
  EXPECT_TRUE(first->detailedText().contains("disk full"));
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"milk", "+bread"}));

  // A background synchronisation's failure goes to the status bar only.
  session().storeListener(fail(Error("sync Lists: timeout")));
  EXPECT_EQ(ui_->errorDialog(), first);
  EXPECT_EQ(first->text(),
            QStringLiteral("Couldn't save the change to Groceries on this computer."));
  EXPECT_EQ(w_->findChildren<QMessageBox*>().size(), 1);
}

TEST_F(ActionsTest, ListenerFromTheLoopThreadUpdatesTheViewsOnTheUiThread) {
  server_->put(makeList("Groceries", {"milk"}, 4));
  Settings settings;
  ASSERT_TRUE(settings.setText(kSelectedList, "Groceries"));
  QThread* uiThread = QThread::currentThread();
  QThread* ranOn = nullptr;
  QObject::connect(ui_->items->model(), &QAbstractItemModel::modelReset,
                   [&] { ranOn = QThread::currentThread(); });

  ui_->syncNow->trigger();  // the loop synchronises on its own thread
  ASSERT_TRUE(waitFor([&] { return ranOn != nullptr; }));
  EXPECT_EQ(ranOn, uiThread);
  EXPECT_EQ(ui_->listRows(), 1);
  EXPECT_EQ(shownRows(), std::vector<std::string>{"milk"});
}

TEST_F(ActionsTest, StressListenerAndActionsInterleave) {
  // The loop keeps synchronising while the user adds and ticks items: the
  // view always shows the session's list and no error comes up.
  server_->put(makeList("Groceries", {"milk"}, 4));
  ui_->syncNow->trigger();
  ASSERT_TRUE(waitFor([&] { return ui_->listRows() == 1; }));
  session().chooseList("Groceries");
  for (int i = 0; i < 100; ++i) {
    ui_->addItem->setText(QString("item %1").arg(i));
    QTest::keyClick(ui_->addItem, Qt::Key_Return);
    session().tick(static_cast<int>(session().shownList().items.size()) - 1, i % 2 == 0);
    if (i % 20 == 0) ui_->syncNow->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(shownRows(), texts(session().shownList()));
  }
  ui_->syncNow->trigger();
  ASSERT_TRUE(waitFor([&] {
    auto onServer = server_->named("Groceries");
    return onServer.size() == 1 && onServer[0].items.size() == 101 &&
           session().shownList().items.size() == 101;
  }));
  EXPECT_EQ(ui_->errorDialog(), nullptr);
}

}  // namespace
}  // namespace cartly::testing
