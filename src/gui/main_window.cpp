/*
 * Joins the session to the widgets. User actions run from widget signals through lambdas into the
 * session, and the session answers through the observer methods at the end, which update the
 * models and panes and mostly finish in refresh. start() builds everything in order of dependence,
 * with the session last; what needs the theme or the keyring waits until the window is on screen.
 * View rows are turned into list rows or keys before the session sees them, because the filter can
 * hide rows.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "base/log.h"
#include "gui/about_dialog.h"
#include "gui/add_icon.h"
#include "gui/app_icon.h"
#include "gui/error_dialog.h"
#include "gui/gone_list_dialog.h"
#include "gui/hint_list_view.h"
#include "gui/item_editor.h"
#include "gui/item_menu.h"
#include "gui/item_row_delegate.h"
#include "gui/items_model.h"
#include "gui/items_tab.h"
#include "gui/list_row_delegate.h"
#include "gui/lists_model.h"
#include "gui/lists_pane.h"
#include "gui/messages.h"
#include "gui/purge_dialog.h"
#include "gui/secret_store.h"
#include "gui/server_form.h"
#include "gui/server_settings_dialog.h"
#include "gui/set_aside_dialog.h"
#include "gui/settings.h"
#include "gui/sign_in_page.h"
#include "gui/storage_warning.h"
#include "gui/stored_settings.h"
#include "gui/sync_status_bar.h"
#include "gui/ui_executor.h"
#include "gui/updating_entry.h"
#include "gui/window_keys.h"
#include "gui/window_menus.h"
#include "gui/window_pages.h"
#include "gui/window_storage.h"

namespace cartly {

namespace {

std::string str(const QString& s) {
  return s.toStdString();
}

QString qstr(const std::string& s) {
  return QString::fromStdString(s);
}

// The entry's text, leaving the entry empty.
std::string takeText(QLineEdit* entry) {
  // Copied before clearing, as clear() empties the entry at once.
  const std::string text = str(entry->text());
  entry->clear();
  return text;
}

}  // namespace

// Creates only the models and the executor. The session and the widgets come with start(), so code
// that can run earlier, such as the show events and the destructor, tests its pointers first.
MainWindow::MainWindow(WindowDeps deps, QWidget* parent)
    : QMainWindow(parent), deps_(std::move(deps)), executor_(std::make_unique<UiExecutor>()) {
  setWindowTitle(tr("Cartly"));
  setWindowIcon(appIcon());
  listsModel_ = new ListsModel(this);
  itemsModel_ = new ItemsModel(this);
}

MainWindow::~MainWindow() {
  // Without a session start() never completed, so there is no layout worth storing.
  if (session_) saveLayout();
  // Closing the window moves the focus and may switch pages; none of that
  // reaches the session any more.
  if (itemsTab_) itemsTab_->addItem->cancel = nullptr;
  if (pages_) pages_->disconnect(this);
  session_.reset();   // the store's listener reaches nothing from here on
  executor_.reset();  // waits for a running Connect step
  // Waiting for the password to be stored runs a local event loop; do it
  // while every widget is still alive, then drop the calls still queued for
  // this window.
  if (secretStore_) (void)secretStore_->waitForWrites();
  finishSettingsWrites();
  QCoreApplication::removePostedEvents(this);
}

// The order matters: the settings come before the pages, whose form reads them; the pages and the
// filter come before the menus and keys that take them; and the session comes after the widgets
// its reports touch, since it is given this window as its observer.
void MainWindow::start() {
  secretStore_ = new SecretStore(this);
  settings_ = std::make_unique<StoredSettings>(*secretStore_);
  connect(secretStore_, &SecretStore::writeFailed, this, [this] {
    settings_->passwordNotStored();
    statusBar_->showNotice(
        tr("The password was not remembered (the keyring's prompt was cancelled, or it refused "
           "it): you'll be asked for it at the next start."));
  });
  WindowStorage storage = openWindowStorage(deps_);
  // Noted separately because storage.db is moved into the session further down, while the problem
  // is needed for the warning and the status bar.
  storageProblem_ = storage.problem;
  buildPages();
  statusBar_ = new SyncStatusBar(this);
  setStatusBar(statusBar_);
  connect(statusBar_, &SyncStatusBar::setAsideClicked, this, &MainWindow::showSetAside);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->setPlaceholderText(tr("Filter lists and items (Ctrl+F)"));
  filter_->setAccessibleName(tr("Filter"));
  connect(filter_, &QLineEdit::textChanged, this, &MainWindow::filterChanged);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(4);
  if (storageProblem_)
    column->addWidget(new StorageWarning(Messages::errorText(*storageProblem_), this));
  filterRow_ = new QWidget(this);
  auto* filterRow = new QHBoxLayout(filterRow_);
  filterRow->setContentsMargins(8, 0, 8, 0);
  filterRow->addWidget(filter_);
  column->addWidget(filterRow_);
  column->addWidget(pages_, 1);
  menus_ = std::make_unique<WindowMenus>(this, itemsTab_);
  connectMenus();
  keys_ = std::make_unique<WindowKeys>(filter_, itemsTab_);
  connectKeys();
  useCatalogFile(storage, deps_);
  // Has to run before the session is created, since it fills in the timer of the deps_ passed
  // there.
  prepareLivePoll();
  session_ = std::make_unique<ListSession>(std::move(storage.db), *settings_, *executor_,
                                           static_cast<ListSessionObserver&>(*this), deps_);
  session_->start();
  // Toggles made while there was no session were ignored, so the menu's present mark is handed
  // over once here.
  session_->setLivePoll(menus_->livePoll->isChecked());
  // The password is read once the window is on screen; a start-up sign-in
  // waits for it.
  settings_->whenPasswordRead([this](const Result<QString>& password) { passwordRead(password); });
  if (storageProblem_) statusBar_->setPermanentWarning(*storageProblem_);
  statusBar_->setStatus(session_->syncStatus());
  // Calls made before the session existed returned early; this one sets the hints, texts and menus
  // for the first time.
  refresh();
  setCentralWidget(central);
  restoreWindowGeometry(*this);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  tellVisibility();
  // A window is shown again each time it comes back from hiding, but the filter and the timer are
  // wanted only once, and only when there is a native window to watch.
  if (firstFrameWatched_ || windowHandle() == nullptr) return;
  firstFrameWatched_ = true;
  // Expose events go to the QWindow and not to this widget, hence a filter on the handle.
  windowHandle()->installEventFilter(this);
  // A window mapped where nobody looks (another workspace) may not be
  // painted for a long time; the password is read anyway.
  QTimer::singleShot(std::chrono::seconds(1), this, [this] { settings_->readPassword(); });
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  tellVisibility();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimising changes the window's state without necessarily hiding the widget, so hideEvent
  // alone would miss it.
  if (event->type() == QEvent::WindowStateChange) tellVisibility();
}

void MainWindow::saveLayout() {
  saveWindowGeometry(*this);
  if (pages_) rememberSidebarWidth(pages_->sidebarWidth());
}

// Saves while the window is still on screen; the destructor saves too, which covers a window
// destroyed without being closed.
void MainWindow::closeEvent(QCloseEvent* event) {
  saveLayout();
  QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The first expose paints the window; what only polishes it comes after.
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
    // Removed at the first expose, so that later ones don't queue afterFirstFrame again.
    windowHandle()->removeEventFilter(this);
    // A filter runs before the window handles the event, so the work is put off to the next turn
    // of the event loop, after this expose has been handled.
    QTimer::singleShot(0, this, &MainWindow::afterFirstFrame);
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::afterFirstFrame() {
  // The keyring's unlock prompt, if it has one, comes over the window.
  settings_->readPassword();
  // One icon serves both add buttons, in place of the one drawn when the lists pane was built.
  const QIcon add = addIcon();
  listsPane_->addListButton->setIcon(add);
  itemsTab_->addButton->setIcon(add);
  itemsTab_->deleteEdited->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
  statusBar_->loadIcons();
  filter_->setClearButtonEnabled(true);
}

void MainWindow::tellVisibility() {
  // isVisible() stays true for a minimised window, so both are tested. The session may be missing,
  // as these events also come before start() and during destruction.
  if (session_) session_->windowVisible(isVisible() && !isMinimized());
}

void MainWindow::prepareLivePoll() {
  if (deps_.startTimer) return;  // a test's own
  // The timer has this window as its context, so a call still pending when the window is destroyed
  // never runs.
  deps_.startTimer = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
    QTimer::singleShot(delay, this, std::move(fn));
  };
}

void MainWindow::buildServerForm() {
  // Made without a parent; buildPages gives it one, and holdForm later places it on the sign-in
  // page or in the settings dialog.
  serverForm_ = new ServerForm();
  serverForm_->server->setText(qstr(settings_->serverUrl().value_or("")));
  serverForm_->userName->setText(qstr(settings_->userName().value_or("")));
  serverForm_->password->setText(qstr(settings_->password().value_or("")));
  // textEdited fires for typing only, not for setText. Filling the fields from the settings, the
  // keyring or the session therefore doesn't write the same values back.
  connect(serverForm_->server, &QLineEdit::textEdited, this,
          [this](const QString& text) { (void)settings_->setServerUrl(text); });
  connect(serverForm_->userName, &QLineEdit::textEdited, this,
          [this](const QString& text) { (void)settings_->setUserName(text); });
  connect(serverForm_->password, &QLineEdit::textEdited, this,
          [this](const QString& text) { settings_->setPassword(text); });
  connect(serverForm_, &ServerForm::connectRequested, this, [this] {
    // A second request while one is running is dropped.
    if (session_->connecting()) return;
    // Only a hint: connecting goes ahead with the password as typed.
    if (settings_->secretStoreMissing()) {
      serverForm_->showPasswordHint(
          tr("This password can't be remembered on this computer (no secret store answered): "
             "you'll type it again at the next start."));
    }
    session_->connect(str(serverForm_->server->text()), str(serverForm_->userName->text()),
                      str(serverForm_->password->text()));
  });
  connect(serverForm_->cancel, &QPushButton::clicked, this, [this] { session_->cancelConnect(); });
}

void MainWindow::buildListsPane() {
  listsPane_ = new ListsPane(listsModel_);
  // A list added or chosen is shown beside (or in place of) the lists, where
  // the next thing typed goes into it.
  const auto typeItemsNext = [this] {
    // Focus moves only when the items are on screen and the entry takes input; with the lists
    // alone in view it stays where it is.
    if (pages_->itemsShown() && itemsTab_->addItem->isEnabled()) {
      itemsTab_->addItem->setFocus(Qt::OtherFocusReason);
    }
  };
  const auto addList = [this, typeItemsNext] {
    // The entry is emptied whatever the session makes of the text.
    session_->addList(takeText(listsPane_->addList));
    typeItemsNext();
  };
  connect(listsPane_->addList, &QLineEdit::returnPressed, this, addList);
  connect(listsPane_->addListButton, &QToolButton::clicked, this, addList);
  // A click, or Space or Enter on the focused row, chooses the list.
  const auto choose = [this, typeItemsNext](int row) {
    // The row is a view row, which shifts with the filter, so the session is given the list's key.
    // An empty key means that the row no longer exists.
    const std::string key = listsModel_->keyAt(row);
    if (key.empty()) return;
    session_->chooseList(key);
    typeItemsNext();
  };
  connect(listsPane_->rows, &ListRowDelegate::rowTapped, this, choose);
  // Enter on the focused row (the view does not hand Enter to the delegate).
  connect(listsPane_->lists, &QAbstractItemView::activated, this,
          [choose](const QModelIndex& index) { choose(index.row()); });
}

void MainWindow::buildItemsTab() {
  itemsTab_ = new ItemsTab(itemsModel_);
  // Enter adds an item, or finishes the edit in edit mode.
  connect(itemsTab_->addItem, &QLineEdit::returnPressed, this,
          [this] { session_->submitItem(takeText(itemsTab_->addItem)); });
  connect(itemsTab_->addButton, &QToolButton::clicked, this,
          [this] { session_->addItem(takeText(itemsTab_->addItem)); });
  connect(itemsTab_->deleteEdited, &QToolButton::clicked, this, [this] {
    // The row is copied out first, because leaving edit mode ends the state it is read from.
    if (auto row = session_->editingRow()) {
      session_->leaveEditMode();
      session_->deleteItem(*row);
    }
  });
  // Ticks arrive with view rows, while the session counts rows in the whole list: with a filter
  // that shows only items 2 and 5, view row 1 has to reach it as 5.
  connect(itemsTab_->rows, &ItemRowDelegate::tickChanged, this,
          [this](int row, bool checked) { session_->tick(itemsModel_->sourceRow(row), checked); });
  connect(itemsTab_->rows, &ItemRowDelegate::editRequested, this,
          [this](int row) { session_->startEditing(itemsModel_->sourceRow(row)); });
  connect(itemsTab_->items, &HintListView::rowMenuRequested, this, &MainWindow::showItemMenu);
}

// WindowPages takes the two panes, so they must be built first.
void MainWindow::buildPages() {
  buildServerForm();
  buildListsPane();
  buildItemsTab();
  pages_ = new WindowPages(listsPane_, itemsTab_, rememberedSidebarWidth(), this);
  // Hidden here until the sign-in page or the settings dialog shows it.
  serverForm_->setParent(this);
  serverForm_->hide();
  connect(pages_, &WindowPages::chosen, this, &MainWindow::selectTab);
}

void MainWindow::connectMenus() {
  const WindowMenus& m = *menus_;
  // A checkable action flips its own mark when triggered; the session sets
  // it to what it decides.
  connect(m.workOffline, &QAction::triggered, this, [this] { session_->flipOnline(); });
  connect(m.syncNow, &QAction::triggered, this, [this] { session_->syncNow(); });
  connect(m.serverSettings, &QAction::triggered, this, [this] { openServerSettings(); });
  // toggled also reports changes made by code, possibly before the session exists; start() passes
  // on the mark in that case.
  connect(m.livePoll, &QAction::toggled, this, [this](bool on) {
    if (session_) session_->setLivePoll(on);
  });
  connect(m.about, &QAction::triggered, this, [this] {
    // Created on first use and kept; the server's version is read again at each opening, as it can
    // change with the connection.
    if (!aboutDialog_) aboutDialog_ = new AboutDialog(windowIcon(), this);
    aboutDialog_->showVersions(qstr(session_->serverVersion()));
  });
  connect(m.quit, &QAction::triggered, this, [this] { close(); });
  connect(m.newItem, &QAction::triggered, this, [this] { newItem(); });
  connect(m.newDetailedItem, &QAction::triggered, this, [this] { session_->startNewItem(); });
  connect(m.newList, &QAction::triggered, this, [this] {
    selectTab(ListSession::kListsTab);
    listsPane_->addList->setFocus(Qt::ShortcutFocusReason);
  });
  // The item actions act on the focused row of the Items tab.
  connect(m.tickItem, &QAction::triggered, this, [this] {
    const int row = itemsTab_->currentItem();
    // A negative row means that no item is focused, and the action then does nothing.
    if (row < 0) return;
    // The new state is the opposite of what the session holds, so the model's copy plays no part.
    const bool checked = session_->shownList().items[row].checked;
    session_->tick(row, !checked);
  });
  connect(m.editItem, &QAction::triggered, this, [this] {
    const int row = itemsTab_->currentItem();
    if (row >= 0) session_->startEditing(row);
  });
  connect(m.deleteItem, &QAction::triggered, this, [this] {
    const int row = itemsTab_->currentItem();
    if (row >= 0) session_->deleteItem(row);
  });
  connect(m.deleteCompleted, &QAction::triggered, this, [this] {
    // Asked where the items show: beside the lists, that is their page too,
    // whichever the session last heard of.
    if (pages_->itemsShown() && pages_->page() != ListSession::kItemsTab)
      selectTab(ListSession::kItemsTab);
    session_->deleteCompleted();
  });
  connect(m.undo, &QAction::triggered, this, [this] { session_->undo(); });
  connect(m.redo, &QAction::triggered, this, [this] { session_->redo(); });
  connect(m.find, &QAction::triggered, this, [this] {
    filter_->setFocus(Qt::ShortcutFocusReason);
    // With the old filter selected, typing replaces it.
    filter_->selectAll();
  });
  connect(m.showLists, &QAction::triggered, this, [this] { selectTab(ListSession::kListsTab); });
  connect(m.showItems, &QAction::triggered, this, [this] { selectTab(ListSession::kItemsTab); });
}

void MainWindow::connectKeys() {
  // Escape in the filter empties it and goes back to the rows.
  connect(keys_->clearFilter, &QShortcut::activated, this, [this] {
    // Clearing emits textChanged, so filterChanged has already brought the hidden rows back when
    // the focus moves to them.
    filter_->clear();
    pages_->frontPane()->setFocus(Qt::ShortcutFocusReason);
  });
  // Escape in the item entry leaves edit mode without a change, or empties
  // the entry.
  connect(keys_->leaveEntry, &QShortcut::activated, this, [this] {
    if (session_->editingRow()) {
      session_->leaveEditMode();
    } else {
      itemsTab_->addItem->clear();
    }
  });
  connect(keys_->intoRows, &QShortcut::activated, itemsTab_, &ItemsTab::focusRows);
  connect(keys_->backToEntry, &QShortcut::activated, this,
          [this] { itemsTab_->addItem->setFocus(Qt::ShortcutFocusReason); });
}

int MainWindow::currentPage() const {
  // The settings dialog counts as the Server tab while it is open, even though a page of lists or
  // items lies under it.
  if (serverSettings_ && serverSettings_->isVisible()) return ListSession::kServerTab;
  return pages_->page();
}

// Changes only what is on screen. It doesn't tell the session, which makes it the right call for a
// page that the session asked for; selectTab is the one for the user's choice.
void MainWindow::switchTab(int index) {
  if (index == ListSession::kListsTab || index == ListSession::kItemsTab) {
    filterRow_->show();
    pages_->showPage(index);
    // Signed in: the settings are done with.
    if (index == ListSession::kListsTab && serverSettings_) serverSettings_->hide();
    return;
  }
  // The Server tab, or a page this window doesn't have: the sign-in page
  // where there is no server to sign in to yet, else the lists.
  if (settings_->serverUrl().value_or("").empty()) {
    showSignInPage();
  } else {
    // Recurses once at most, as the lists page takes the branch above.
    switchTab(ListSession::kListsTab);
  }
}

void MainWindow::showSignInPage() {
  if (serverSettings_) serverSettings_->hide();
  // There is a single form, shared with the settings dialog, so it is moved here before the page
  // is shown.
  pages_->signInPage()->holdForm(serverForm_);
  filterRow_->hide();
  pages_->showPage(ListSession::kServerTab);
}

// The user's way to a page: shows it, reports it to the session and places the keyboard focus. An
// index other than lists or items opens the server settings, and the session isn't told.
void MainWindow::selectTab(int index) {
  if (index != ListSession::kListsTab && index != ListSession::kItemsTab) {
    openServerSettings();
    return;
  }
  switchTab(index);
  session_->tabSelected(index);
  QWidget* focus = index == ListSession::kListsTab ? static_cast<QWidget*>(listsPane_->lists)
                                                   : static_cast<QWidget*>(itemsTab_->items);
  // An empty view has no row for the keys to act on, so the focus goes to the entry if it takes
  // input.
  if (index == ListSession::kItemsTab && itemsTab_->items->model()->rowCount() == 0 &&
      itemsTab_->addItem->isEnabled()) {
    focus = itemsTab_->addItem;
  }
  focus->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::openServerSettings(QWidget* field) {
  // Without a field given, the first empty one is used: with server and user name filled in, that
  // is the password. When all three are filled it stays the server.
  if (field == nullptr) {
    field = serverForm_->server;
    for (QLineEdit* entry : {serverForm_->server, serverForm_->userName, serverForm_->password}) {
      if (entry->text().isEmpty()) {
        field = entry;
        break;
      }
    }
  }
  // The sign-in page already holds the form; opening the dialog would take it away from there.
  if (pages_->page() == ListSession::kServerTab) {
    field->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (!serverSettings_) serverSettings_ = new ServerSettingsDialog(this);
  serverSettings_->holdForm(serverForm_);
  serverSettings_->show();
  serverSettings_->raise();
  serverSettings_->activateWindow();
  // Set last, once the field sits in a window that is shown.
  field->setFocus(Qt::OtherFocusReason);
}

void MainWindow::filterChanged(const QString& text) {
  // Spaces around the text don't count, so " milk " filters as "milk" and blanks alone show
  // everything.
  const QString needle = text.trimmed();
  listsModel_->setFilter(needle);
  itemsModel_->setFilter(needle);
  // The number of matching rows decides the hints and some menu states, so they are worked out
  // again.
  refresh();
}

// Derives the mark, hints, tab state and menus afresh from the session and the models, keeping
// nothing of its own. Any change to those has to be followed by a call, after the models are up to
// date.
void MainWindow::refresh() {
  if (!session_) return;
  const ListSession& s = *session_;
  // Being able to add an item is taken as having a chosen list; shownList is read here only in
  // that case.
  const bool chosen = s.canAddItem();
  const QString name = chosen ? qstr(s.shownList().name) : QString();
  const QString filter = filter_->text().trimmed();

  // An empty key clears the mark, as the model treats it as no choice.
  listsModel_->setSelected(chosen ? listKey(s.shownList()) : std::string());
  // listCount ignores the filter, so a filter without matches gets its own hint instead of the one
  // for having no lists.
  listsPane_->showHint(listsModel_->listCount() == 0, filter);
  itemsTab_->showList(chosen, name, s.editingRow().has_value(), filter);
  menus_->update(s, itemsModel_->rowCount() > 0);
}

void MainWindow::newItem() {
  // Without a list there is nowhere to put the item, so the user is taken to the lists with a
  // notice.
  if (!session_->canAddItem()) {
    selectTab(ListSession::kListsTab);
    statusBar_->showNotice(tr("Choose a list first, then add items to it."));
    return;
  }
  selectTab(ListSession::kItemsTab);
  itemsTab_->addItem->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::showItemMenu(const QModelIndex& index, const QPoint& globalPos) {
  const int row = itemsModel_->sourceRow(index.row());
  // Refuses a click beside the rows and a row beyond the session's list. The sign must be tested
  // before the cast, which would make a negative row huge.
  if (!index.isValid() || row < 0 ||
      static_cast<size_t>(row) >= session_->shownList().items.size()) {
    return;
  }
  // Makes the clicked row the current one, so that row and menu refer to the same item.
  itemsTab_->items->setCurrentIndex(index);
  (new ItemMenu(*session_, row, this))->popup(globalPos);
}

void MainWindow::passwordRead(const Result<QString>& password) {
  if (!password) {
    // Said beside the password field when it matters: at the start-up that
    // needs it, and at Connect.
    logf("the password can't be remembered: {}", password.error().message());
  } else if (!serverForm_->password->isModified() && serverForm_->password->text().isEmpty()) {
    // Only an untouched, empty field is filled, so a late answer from the keyring never overwrites
    // what the user has typed.
    serverForm_->password->setText(*password);
  }
  // The answer may come while the window closes, after the session went.
  if (session_) session_->passwordArrived();
}

void MainWindow::showSetAside() {
  if (!setAsideDialog_) {
    setAsideDialog_ = new SetAsideDialog(this);
    setAsideDialog_->setAttribute(Qt::WA_DeleteOnClose);
    // The window stays usable beside the dialog, so the changes can move on while it is open;
    // setAsideChanged keeps it current.
    setAsideDialog_->setWindowModality(Qt::NonModal);
    connect(setAsideDialog_, &SetAsideDialog::tryAgainRequested, this,
            [this](const QString& id) { session_->tryAgain(id.toStdString()); });
    connect(setAsideDialog_, &SetAsideDialog::discardRequested, this,
            [this](const QString& id) { session_->discard(id.toStdString()); });
  }
  // Set on each call, as a dialog that is already open is reused with its old contents.
  setAsideDialog_->setChanges(session_->setAsideChanges());
  setAsideDialog_->show();
  setAsideDialog_->raise();
}

// --- what the session reports ----------------------------------------------------

void MainWindow::listsChanged(const std::vector<ListRow>& rows) {
  listsModel_->setRows(rows);
  // Comes after setRows because refresh reads the number of lists from the model.
  refresh();
}

void MainWindow::shownListUpdated(const List& list, const std::vector<int>& changedRows,
                                  std::optional<int> editRow) {
  // The tab gets the numbers of the changed rows, so it need not take the list as a whole new one
  // the way shownListChanged does. The sidebar's counts follow from the same list.
  itemsTab_->showUpdatedList(list, changedRows, editRow);
  listsModel_->updateList(list);
  refresh();
}

void MainWindow::shownListChanged(const List& list) {
  itemsModel_->setList(list);
  listsModel_->updateList(list);
  refresh();
}

void MainWindow::editStarted(int row, const std::string& text) {
  itemsTab_->showEditing(row, qstr(text));
  // From the first edit on, every loss of focus leaves edit mode.
  itemsTab_->addItem->cancel = [this] { session_->leaveEditMode(); };
  itemsTab_->addItem->setFocus(Qt::OtherFocusReason);
}

ItemEditor* MainWindow::itemEditor() const {
  return itemEditor_;
}

void MainWindow::itemEditorRequested(int row, const Item& item) {
  // One editor at a time: the earlier one is rejected, so its accepted handler doesn't run and its
  // edits are dropped.
  if (itemEditor_) itemEditor_->reject();
  auto* editor = new ItemEditor(item, session_->catalog(), session_->displayRules(), this);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  itemEditor_ = editor;
  // The handler holds this editor and its row, not the member, which may point to a later editor
  // by then. It is the editor's own signal, so the editor is still alive when the handler runs.
  connect(editor, &QDialog::accepted, this, [this, editor, row] {
    // A row of zero or more saves to that item. A negative row means a new item: if the editor
    // gives it as plain text it is added the way the entry does it, otherwise with its details.
    if (row >= 0) {
      session_->saveItemDetails(row, editor->edit());
    } else if (const std::string plain = editor->plainItem(); !plain.empty()) {
      session_->addItem(plain);
    } else {
      session_->addDetailedItem(editor->edit());
    }
  });
  // open() returns at once, so the result arrives only through the signal connected above.
  editor->open();
}

void MainWindow::catalogChanged(const Catalog& catalog) {
  if (itemEditor_) itemEditor_->setCatalog(catalog);
}

void MainWindow::editLeft() {
  itemsTab_->showAdding(session_->canAddItem());
}

void MainWindow::pageRequested(int tab) {
  // The session asked for this page itself, so it isn't told back and the focus isn't moved.
  switchTab(tab);
}

void MainWindow::onlineMarkChanged(bool checked) {
  // The menu shows the opposite of online: checked for the session is unchecked here. setChecked
  // doesn't emit triggered, so this doesn't flip the state again.
  menus_->workOffline->setChecked(!checked);
}

void MainWindow::connectingChanged(bool busy) {
  serverForm_->setConnecting(busy);
  // Emitted only at the end of an attempt, not at its start.
  if (!busy) emit connectFinished();
}

void MainWindow::purgeConfirmationRequested() {
  // The dialog is kept between questions and connected once; connecting on each request would
  // answer the session several times.
  if (!purgeDialog_) {
    purgeDialog_ = new PurgeDialog(this);
    connect(purgeDialog_, &PurgeDialog::answered, this,
            [this](bool purge) { session_->answerPurge(purge); });
  }
  // The count and the name are read at the moment of asking, as the kept dialog may last have
  // asked about another list.
  purgeDialog_->ask(session_->completedCount(), qstr(session_->shownList().name));
}

void MainWindow::syncStatusChanged(const SyncStatus& status) {
  // For what watches the window from outside: the changes not on disk yet.
  setProperty("changesSaving", status.changesSaving);
  statusBar_->setStatus(status);
  refresh();
}

void MainWindow::userError(const UserError& error) {
  // The session sends one at a time and waits for userErrorClosed().
  if (!errorDialog_) {
    errorDialog_ = new ErrorDialog(this);
    // finished comes however the box is closed, so the session hears of it and can send the next
    // error.
    connect(errorDialog_, &QMessageBox::finished, this, [this] { session_->userErrorClosed(); });
    connect(errorDialog_, &ErrorDialog::suggestionTaken, this,
            [this] { session_->connectSuggested(); });
  }
  errorDialog_->showError(Messages::errorText(error), Messages::errorDetails(error),
                          QString::fromStdString(error.suggestedUrl));
}

void MainWindow::notice(const Notice& notice) {
  statusBar_->showNotice(Messages::noticeText(notice));
}

void MainWindow::passwordNeeded(PasswordReason why) {
  serverForm_->showPasswordHint(Messages::passwordText(why));
  // Names the password field, because the default would go to the first empty one, which might be
  // the server.
  openServerSettings(serverForm_->password);
}

void MainWindow::serverUrlChanged(const std::string& url) {
  // Set by code, so textEdited stays silent and the settings aren't written from here.
  serverForm_->server->setText(qstr(url));
}

void MainWindow::goneListFound(const std::string& listName,
                               const std::vector<std::string>& unsentItems) {
  QStringList items;
  for (const auto& item : unsentItems) items << qstr(item);
  // Each report gets its own box, and its answer carries the list's name, so several open boxes
  // can't answer for one another.
  auto* box = new GoneListDialog(qstr(listName), items, this);
  connect(box, &GoneListDialog::answered, this,
          [this, listName](bool recreate) { session_->recreateGoneList(listName, recreate); });
  box->show();
  box->raise();
}

void MainWindow::setAsideChanged(const std::vector<SetAsideChange>& changes) {
  // Without a dialog nothing is lost, as showSetAside asks the session for the current changes
  // when it opens one.
  if (setAsideDialog_) setAsideDialog_->setChanges(changes);
}

}  // namespace cartly
