// The window's menus and shortcuts, its dialogs and its remembered geometry.
#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <algorithm>

#include "base/version.h"
#include "gui/hint_list_view.h"
#include "gui/items_model.h"
#include "gui/items_tab.h"
#include "gui/lists_tab.h"
#include "gui/main_window.h"
#include "gui/messages.h"
#include "gui/server_tab.h"
#include "gui/set_aside_dialog.h"
#include "gui/settings.h"
#include "gui/sync_status_bar.h"
#include "gui/updating_entry.h"

namespace cartly {

namespace {

// Where the window's size and place are kept between runs.
constexpr char kWindowGeometry[] = "WindowGeometry";

// The session's strings are UTF-8, which is how fromStdString reads them.
QString qstr(const std::string& s) {
  return QString::fromStdString(s);
}

// A dialog over `parent` that does not block the window and is deleted when
// closed.
QMessageBox* newDialog(QMessageBox::Icon icon, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons, QWidget* parent,
                       const char* objectName) {
  // The parent owns the box, but closing deletes it earlier. A caller that keeps a pointer to it
  // must therefore notice that it has gone, as the null checks before each reuse do. Callers use
  // show(), which returns at once, so an answer comes through the finished signal.
  auto* box = new QMessageBox(icon, title, text, buttons, parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  return box;
}

}  // namespace

// Hides QMainWindow::addAction, which is why the base version is called by its full name here and
// in buildMenu(). The menu owns the returned action; `keys` may be empty, as for About.
QAction* MainWindow::addAction(QMenu* menu, const QString& text, const char* name,
                               const QList<QKeySequence>& keys, std::function<void()> run) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcuts(keys);
  // The window owns the shortcut as well as the menu: it works with the
  // menu closed and with the menu bar hidden.
  QMainWindow::addAction(action);
  // With this window as the connection's context, `run` is not called once the window is gone.
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return action;
}

// The Items tab and the tab widget must exist before this runs, since the code reads them while it
// builds. The session, the filter and the Lists tab are otherwise reached from the handlers, when
// the user triggers an action.
void MainWindow::buildMenu() {
  QMenu* menu = menuBar()->addMenu(QStringLiteral("&Cartly"));
  // The handler listens to triggered, not toggled: setting the mark from code emits only toggled,
  // so the session can correct it without causing another flip.
  workOffline_ = menu->addAction(tr("Work offline"));
  workOffline_->setObjectName(QStringLiteral("workOffline"));
  workOffline_->setCheckable(true);
  workOffline_->setToolTip(
      tr("Keep every change on this computer and send nothing until this "
         "is switched off again"));
  // A checkable action flips its own mark when triggered; the session sets
  // it to what it decides.
  connect(workOffline_, &QAction::triggered, this, [this] { session_->flipOnline(); });
  addAction(menu, QStringLiteral("Sync now"), "syncNow",
            {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)},
            [this] { session_->syncNow(); });
  addLivePollAction(menu);
  // Inside this statement `about` already names the action being declared, so the handler needs
  // this-> to reach the method.
  QAction* about = addAction(menu, QStringLiteral("About"), "about", {}, [this] { this->about(); });
  // On macOS, Qt uses the role to move the entry to the application menu; the same goes for Quit.
  about->setMenuRole(QAction::AboutRole);
  menu->addSeparator();
  // Quitting goes through close(), so closeEvent() stores the geometry on this path too.
  QAction* quit = addAction(menu, tr("Quit"), "quit", {QKeySequence(Qt::CTRL | Qt::Key_Q)},
                            [this] { close(); });
  quit->setMenuRole(QAction::QuitRole);

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  addAction(edit, tr("New item"), "newItem", {QKeySequence(Qt::CTRL | Qt::Key_N)},
            [this] { newItem(); });
  newDetailedItem_ = addAction(edit, tr("New item with details…"), "newDetailedItem",
                               {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N)},
                               [this] { session_->startNewItem(); });
  addAction(edit, tr("New list"), "newList", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
            [this] {
              // The tab comes to the front first, so that the field is on show when it takes the
              // focus.
              selectTab(ListSession::kListsTab);
              listsTab_->addList->setFocus(Qt::ShortcutFocusReason);
            });
  edit->addSeparator();
  // The item actions act on the focused row of the Items tab; their keys
  // work only there, so Space and Delete keep their meaning elsewhere.
  tickItem_ =
      addAction(edit, tr("Tick or untick item"), "tickItem", {QKeySequence(Qt::Key_Space)}, [this] {
        // A negative row means that no item is current. The row counts in the session's list, not
        // in the filtered view, so it can index shownList() directly.
        const int row = currentItem();
        if (row < 0) return;
        const bool checked = session_->shownList().items[row].checked;
        session_->tick(row, !checked);
      });
  editItem_ = addAction(edit, tr("Edit item"), "editItem", {QKeySequence(Qt::Key_F2)}, [this] {
    const int row = currentItem();
    if (row >= 0) session_->startEditing(row);
  });
  deleteItem_ = addAction(edit, tr("Delete item"), "deleteItem",
                          {QKeySequence(QKeySequence::Delete)}, [this] {
                            const int row = currentItem();
                            if (row >= 0) session_->deleteItem(row);
                          });
  // A WidgetShortcut works only while a widget holding the action has the focus. The helper has
  // put these actions on the window, so they move from there to the items view. Their menu entries
  // are not affected, as the menu holds the actions separately.
  for (QAction* action : {tickItem_, editItem_, deleteItem_}) {
    QMainWindow::removeAction(action);
    itemsTab_->items->addAction(action);
    action->setShortcutContext(Qt::WidgetShortcut);
  }
  // F2 in the item entry edits the current row too.
  itemsTab_->addItem->addAction(editItem_);
  deleteCompleted_ = addAction(edit, QStringLiteral("Delete completed"), "deleteCompleted",
                               {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)},
                               [this] { session_->deleteCompleted(); });
  undo_ = addAction(edit, tr("Undo"), "undo", {QKeySequence(QKeySequence::Undo)},
                    [this] { session_->undo(); });
  // Ctrl+Shift+Z wherever the platform's own redo keys are others.
  QList<QKeySequence> redoKeys{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)};
  // The platform's keys are added after Ctrl+Shift+Z, leaving out one already listed. Where Ctrl+Y
  // means redo, for example, both combinations work.
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Redo)) {
    if (!redoKeys.contains(key)) redoKeys.push_back(key);
  }
  redo_ = addAction(edit, tr("Redo"), "redo", redoKeys, [this] { session_->redo(); });
  edit->addSeparator();
  addAction(edit, tr("Filter"), "find", {QKeySequence(QKeySequence::Find)}, [this] {
    // Selecting the old text lets the next typed character replace it.
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
  });

  QMenu* view = menuBar()->addMenu(tr("&View"));
  // Indexed by tab number, so the order must follow the tabs, and a tab added to the widget needs
  // a name here as well.
  const char* names[] = {"showServer", "showLists", "showItems"};
  for (int tab = 0; tab < tabs_->count(); ++tab) {
    // Tab 0 gets Alt+1 and tab 2 gets Alt+3. The handler copies `tab`, since the loop variable is
    // gone by the time it runs.
    addAction(view, tabs_->tabText(tab), names[tab], {QKeySequence(Qt::ALT | (Qt::Key_1 + tab))},
              [this, tab] { selectTab(tab); });
  }
  view->addSeparator();
  // This is the Items tab's own action and not a second one, so both places share one state.
  view->addAction(itemsTab_->groupBySection);
}

// Without a list that can take items, the user is led to the Lists tab with a notice, and the
// entry field is left alone.
void MainWindow::newItem() {
  if (!session_->canAddItem()) {
    selectTab(ListSession::kListsTab);
    statusBar_->showNotice(tr("Choose a list first, then add items to it."));
    return;
  }
  selectTab(ListSession::kItemsTab);
  itemsTab_->addItem->setFocus(Qt::ShortcutFocusReason);
}

// Tries the remembered row first, then the first equal item, and returns -1 if none is left. If
// the item was in row 2 and a row above it was removed, row 2 no longer matches and the search
// finds it in row 1. An item whose content has changed so that it no longer compares equal counts
// as gone.
int MainWindow::findItem(int row, const Item& item) const {
  const std::vector<Item>& items = session_->shownList().items;
  if (row >= 0 && static_cast<size_t>(row) < items.size() && items[row] == item) return row;
  const auto found = std::ranges::find(items, item);
  return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

void MainWindow::showItemMenu(const QModelIndex& index, const QPoint& globalPos) {
  // The view may be filtered, so its row number is mapped back to the session's row before it is
  // used there.
  const int row = itemsModel_->sourceRow(index.row());
  if (!index.isValid() || row < 0 ||
      static_cast<size_t>(row) >= session_->shownList().items.size()) {
    return;
  }
  // Makes the clicked row current, so the keys and the Edit menu act on the same item as this
  // menu.
  itemsTab_->items->setCurrentIndex(index);
  // A copy, because the handlers use it after this function has returned, when the list may have
  // changed.
  const Item item = session_->shownList().items[row];
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("itemMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The list may change while the menu is open (a synchronisation comes in):
  // each action finds its item again and does nothing once it is gone.
  const auto add = [&](QMenu* to, const QString& text, QKeySequence key, const char* name,
                       std::function<void(int)> run) {
    // Text after a tab character is shown in the menu's shortcut column. The key is only displayed
    // here; the real shortcuts stay with the Edit menu's actions, so no second action claims the
    // same key.
    QString label = text;
    if (!key.isEmpty()) label += QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
    QAction* action = to->addAction(label);
    action->setObjectName(QString::fromLatin1(name));
    // Row, item and `run` are captured by value: popup() returns at once, so the handler runs
    // after the locals here are gone.
    connect(action, &QAction::triggered, this, [this, row, item, run = std::move(run)] {
      if (const int now = findItem(row, item); now >= 0) run(now);
    });
    return action;
  };
  // The state is taken when the menu opens, so the action does what its label says.
  add(menu, item.checked ? tr("Untick") : tr("Tick"), QKeySequence(Qt::Key_Space), "menuTick",
      [this, checked = item.checked](int at) { session_->tick(at, !checked); });
  add(menu, tr("Edit"), QKeySequence(Qt::Key_F2), "menuEdit",
      [this](int at) { session_->startEditing(at); });
  add(menu, tr("Delete"), QKeySequence(QKeySequence::Delete), "menuDelete",
      [this](int at) { session_->deleteItem(at); });

  // A current Mealie item goes to a store section: one the server has, or
  // one an item of the list is in.
  if (session_->shownList().details && item.details && !item.details->id.empty()) {
    // The submenu is built once from what the catalog holds right after this call; a later change
    // shows when the menu is next opened.
    session_->refreshCatalog();
    std::vector<std::pair<std::string, QString>> labels;
    for (const CatalogLabel& label : session_->catalog().labels) {
      labels.emplace_back(label.id, qstr(label.name));
    }
    // Adds sections that only the list's items know, each id once. With a and b in the catalog and
    // items in b and c, the result is a, b, c. The name of such a section comes from the item's
    // title.
    for (const Item& other : session_->shownList().items) {
      if (!other.details || other.details->labelId.empty()) continue;
      const std::string& id = other.details->labelId;
      if (std::ranges::none_of(labels, [&](const auto& known) { return known.first == id; })) {
        labels.emplace_back(id, other.title.empty() ? tr("Unnamed section") : qstr(other.title));
      }
    }
    if (!labels.empty()) {
      // Sorted by name in the user's locale; sections with equal names keep their order, those of
      // the catalog first.
      std::ranges::stable_sort(labels, [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.second, b.second) < 0;
      });
      menu->addSeparator();
      QMenu* sections = menu->addMenu(tr("Store section"));
      sections->setObjectName(QStringLiteral("sectionMenu"));
      // An action group is exclusive by default, so one section is marked at a time, "No section"
      // included.
      auto* group = new QActionGroup(sections);
      const std::string itemId = item.details->id;
      const auto choose = [&](const QString& name, const std::string& labelId) {
        QAction* action = sections->addAction(name);
        action->setCheckable(true);
        action->setChecked(labelId == item.details->labelId);
        action->setData(QString::fromStdString(labelId));
        group->addAction(action);
        // The edit sets only the item's id and the new section; the other fields keep their
        // defaults. The id goes along with the row, which was taken when the menu opened.
        connect(action, &QAction::triggered, this, [this, row, itemId, labelId] {
          session_->saveItemDetails(row, ItemEdit{.itemId = itemId, .labelId = labelId});
        });
      };
      for (const auto& [id, name] : labels) choose(name, id);
      sections->addSeparator();
      // An empty id stands for no section, so this entry is the marked one for an item that has
      // none.
      choose(tr("No section"), std::string());
    }
  }
  menu->popup(globalPos);
}

// Asks before the completed items are deleted and passes the answer to the session. If the
// question is already open, it is reused with a new text, so its finished handler is connected
// once and one closing gives one answer.
void MainWindow::askToPurge() {
  const int done = session_->completedCount();
  const QString text =
      done == 1 ? tr("Delete 1 completed item from %1?").arg(qstr(session_->shownList().name))
                : tr("Delete %1 completed items from %2?")
                      .arg(done)
                      .arg(qstr(session_->shownList().name));
  if (!confirmDialog_) {
    confirmDialog_ = newDialog(QMessageBox::Question, QStringLiteral("Confirm"), text,
                               QMessageBox::Yes | QMessageBox::No, this, "confirmDialog");
    confirmDialog_->button(QMessageBox::Yes)->setText(tr("Delete"));
    confirmDialog_->button(QMessageBox::No)->setText(tr("Keep"));
    // Enter alone keeps the items.
    confirmDialog_->setDefaultButton(QMessageBox::No);
    // Only the Yes button gives true; ending the dialog in another way answers false. The box
    // still exists when finished is emitted, so the raw pointer can be used.
    connect(confirmDialog_, &QMessageBox::finished, this, [this, box = confirmDialog_.data()] {
      session_->answerPurge(box->clickedButton() == box->button(QMessageBox::Yes));
    });
  } else {
    confirmDialog_->setText(text);
  }
  confirmDialog_->show();
  confirmDialog_->raise();
  confirmDialog_->activateWindow();
}

// The dialog is made once and raised if it is still open. The version text is rebuilt on each
// call, so a server version learnt in the meantime appears.
void MainWindow::about() {
  if (!aboutDialog_) {
    aboutDialog_ = newDialog(QMessageBox::Information, QStringLiteral("About"),
                             QStringLiteral("Cartly\nA native front-end for your\nMealie "
                                            "shopping lists"),
                             QMessageBox::Ok, this, "aboutDialog");
    aboutDialog_->setIconPixmap(windowIcon().pixmap(64, 64));
  }
  // The server's version is known once a synchronisation has asked it.
  QString info = QStringLiteral("Version ") +
                 QString::fromLatin1(VersionNumber.data(), qsizetype(VersionNumber.size()));
  if (const std::string server = session_->serverVersion(); !server.empty()) {
    info += tr("\nConnected to Mealie %1").arg(QString::fromStdString(server));
  }
  aboutDialog_->setInformativeText(info);
  aboutDialog_->show();
  aboutDialog_->raise();
}

void MainWindow::userError(const UserError& error) {
  // The session sends one at a time and waits for userErrorClosed().
  if (!errorDialog_) {
    // Created without text, since the lines below fill in a new dialog and a reused one alike.
    errorDialog_ = newDialog(QMessageBox::Critical, QStringLiteral("Error"), QString(),
                             QMessageBox::Ok, this, "errorDialog");
    connect(errorDialog_, &QMessageBox::finished, this, [this] { session_->userErrorClosed(); });
  }
  errorDialog_->setText(Messages::errorText(error));
  // Set for each error, so that a reused dialog does not keep the details of the one before.
  errorDialog_->setDetailedText(Messages::errorDetails(error));
  errorDialog_->show();
  errorDialog_->raise();
}

void MainWindow::passwordNeeded(PasswordReason why) {
  // The tab must be in front before the password field takes the focus at the end. The reason only
  // chooses the hint's wording.
  tabs_->setCurrentWidget(serverTab_);
  serverTab_->passwordHint->setText(Messages::passwordText(why));
  serverTab_->passwordHint->show();
  serverTab_->password->setFocus(Qt::OtherFocusReason);
}

void MainWindow::goneListFound(const std::string& listName,
                               const std::vector<std::string>& unsentItems) {
  QStringList items;
  for (const auto& item : unsentItems) items << QStringLiteral("• ") + qstr(item);
  // Each call makes its own dialog, so questions about two lists can be open together, and each
  // handler keeps its own list name. Both texts go into one arg() call, so a "%2" within a list's
  // name is not taken for a placeholder.
  auto* box = newDialog(
      QMessageBox::Warning, tr("List deleted on the server"),
      tr("The list “%1” was deleted on the server, but these items added or changed here were "
         "never sent:\n%2\n\nRe-create the list with them, or let them go?")
          .arg(qstr(listName), items.join(QLatin1Char('\n'))),
      QMessageBox::NoButton, this, "goneListDialog");
  QPushButton* recreate = box->addButton(tr("Re-create the list"), QMessageBox::AcceptRole);
  recreate->setObjectName(QStringLiteral("recreateList"));
  // Neither button has a reject or "no" role, so Qt finds no escape button and Esc does not answer
  // the question.
  QPushButton* letGo = box->addButton(tr("Let them go"), QMessageBox::DestructiveRole);
  letGo->setObjectName(QStringLiteral("letGo"));
  box->setDefaultButton(recreate);
  connect(box, &QMessageBox::finished, this, [this, box, recreate, listName] {
    session_->recreateGoneList(listName, box->clickedButton() == recreate);
  });
  box->show();
  box->raise();
}

// The dialog's requests carry a change's id, not its row, so they still name the right change
// after the list is refilled.
void MainWindow::showSetAside() {
  if (!setAsideDialog_) {
    setAsideDialog_ = new SetAsideDialog(this);
    setAsideDialog_->setAttribute(Qt::WA_DeleteOnClose);
    setAsideDialog_->setWindowModality(Qt::NonModal);
    connect(setAsideDialog_, &SetAsideDialog::tryAgainRequested, this,
            [this](const QString& id) { session_->tryAgain(id.toStdString()); });
    connect(setAsideDialog_, &SetAsideDialog::discardRequested, this,
            [this](const QString& id) { session_->discard(id.toStdString()); });
  }
  setAsideDialog_->setChanges(session_->setAsideChanges());
  setAsideDialog_->show();
  setAsideDialog_->raise();
}

void MainWindow::setAsideChanged(const std::vector<SetAsideChange>& changes) {
  // A closed dialog needs no update, as showSetAside() fetches the current changes when it opens.
  if (setAsideDialog_) setAsideDialog_->setChanges(changes);
}

// --- geometry -----------------------------------------------------------------------

void MainWindow::restoreWindowGeometry() {
  // A setting that is missing and one that can't be read both give an empty text. In that case, or
  // when restoreGeometry() rejects the stored bytes, the window gets its first-run size.
  Settings settings;
  const QString stored = settings.text(kWindowGeometry).value_or(QString());
  if (!stored.isEmpty() && restoreGeometry(QByteArray::fromBase64(stored.toLatin1()))) return;
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) {
    resize(kDefaultSize);
    return;
  }
  // The frame is not known before the window is first shown: a title bar and
  // thin borders, as most window managers draw them.
  const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
  // With a frame width of 1 and a title bar of 20, the border is 3 and the top margin 20 + 3 + 8 =
  // 31.
  const QMargins frame(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border + 8, border,
                       border);
  const QRect first = firstGeometry(shownOn->availableGeometry(), frame);
  if (first.size() == kDefaultSize) {
    resize(kDefaultSize);  // where it fits, the window manager places it
  } else {
    // The default size did not fit, so the window is shrunk and also placed, which leaves room for
    // the estimated frame on the screen.
    setGeometry(first);
  }
}

// Cuts the default size down to the space within the frame. A 1000 x 700 area at 0,0 with margins
// of 3 and a top of 31 leaves 994 x 666 at 3,31; a default of 1100 x 600 would become 994 x 600.
QRect MainWindow::firstGeometry(const QRect& available, const QMargins& frame) {
  const QRect inside = available.marginsRemoved(frame);
  // The lower bound of 1 x 1 keeps the size valid when the margins use up the whole area.
  const QSize size = kDefaultSize.boundedTo(inside.size()).expandedTo(QSize(1, 1));
  return QRect(inside.topLeft(), size);
}

void MainWindow::saveWindowGeometry() {
  // A window that was never shown or is hidden now has no geometry chosen by the user, so the
  // stored one stays.
  if (!testAttribute(Qt::WA_WState_ExplicitShowHide) || isHidden()) return;
  Settings settings;
  (void)settings.setText(kWindowGeometry, QString::fromLatin1(saveGeometry().toBase64()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Must come before the base class and the closing that follows: once the window is hidden,
  // saveWindowGeometry() stores nothing.
  saveWindowGeometry();
  QMainWindow::closeEvent(event);
}

}  // namespace cartly
