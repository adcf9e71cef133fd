#include "gui/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "base/log.h"
#include "base/version.h"
#include "gui/add_icon.h"
#include "gui/app_icon.h"
#include "gui/hint_list_view.h"
#include "gui/item_editor.h"
#include "gui/item_row_delegate.h"
#include "gui/items_model.h"
#include "gui/items_tab.h"
#include "gui/list_row_delegate.h"
#include "gui/lists_model.h"
#include "gui/lists_tab.h"
#include "gui/messages.h"
#include "gui/secret_store.h"
#include "gui/server_tab.h"
#include "gui/settings.h"
#include "gui/stored_settings.h"
#include "gui/sync_status_bar.h"
#include "gui/ui_executor.h"
#include "gui/updating_entry.h"
#include "net/catalog_cache.h"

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
  const std::string text = str(entry->text());
  entry->clear();
  return text;
}

}  // namespace

MainWindow::MainWindow(WindowDeps deps, QWidget* parent)
    : QMainWindow(parent), deps_(std::move(deps)), executor_(std::make_unique<UiExecutor>()) {
  setWindowTitle(QStringLiteral("Cartly"));
  setWindowIcon(appIcon());
  listsModel_ = new ListsModel(this);
  itemsModel_ = new ItemsModel(this);
}

MainWindow::~MainWindow() {
  if (session_) saveWindowGeometry();
  // Closing the window moves the focus and may switch tabs; none of that
  // reaches the session any more.
  if (itemsTab_) itemsTab_->addItem->cancel = nullptr;
  if (tabs_) tabs_->disconnect(this);
  session_.reset();   // the store's listener reaches nothing from here on
  executor_.reset();  // waits for a running Connect step
  // Waiting for the password to be stored runs a local event loop; do it
  // while every widget is still alive, then drop the calls still queued for
  // this window.
  if (secretStore_) (void)secretStore_->waitForWrites();
  finishSettingsWrites();
  QCoreApplication::removePostedEvents(this);
}

void MainWindow::start() {
  secretStore_ = new SecretStore(this);
  settings_ = std::make_unique<StoredSettings>(*secretStore_);
  connect(secretStore_, &SecretStore::writeFailed, this, [this] {
    settings_->passwordNotStored();
    statusBar_->showNotice(
        tr("The password was not remembered (the keyring's prompt was cancelled, or it refused "
           "it): you'll be asked for it at the next start."));
  });
  std::shared_ptr<Db> db = openDatabase();
  buildTabs();
  statusBar_ = new SyncStatusBar(this);
  setStatusBar(statusBar_);
  connect(statusBar_, &SyncStatusBar::setAsideClicked, this, &MainWindow::showSetAside);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->setPlaceholderText(tr("Filter lists and items (Ctrl+F)"));
  filter_->setAccessibleName(tr("Filter"));
  connect(filter_, &QLineEdit::textChanged, this, &MainWindow::filterChanged);
  // Escape in the filter empties it and goes back to the rows.
  auto* clearFilter =
      new QShortcut(QKeySequence(Qt::Key_Escape), filter_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(clearFilter, &QShortcut::activated, this, [this] {
    filter_->clear();
    tabs_->currentWidget()->setFocus(Qt::ShortcutFocusReason);
  });

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(4);
  if (storageProblem_) column->addWidget(buildStorageWarning());
  auto* filterRow = new QHBoxLayout();
  filterRow->setContentsMargins(8, 0, 8, 0);
  filterRow->addWidget(filter_);
  column->addLayout(filterRow);
  column->addWidget(tabs_, 1);
  buildMenu();
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!storageProblem_ && !root.isEmpty() && !deps_.loadCatalog) {
    // Beside the database: the catalog the item editor offers offline.
    const std::string path = str(root) + "/cartly-catalog.json";
    deps_.loadCatalog = [path]() -> std::optional<Catalog> {
      auto cached = readCatalogCache(path);
      if (!cached) logf("{}", cached.error().message());
      return cached ? *cached : std::nullopt;
    };
    deps_.saveCatalog = [path](const Catalog& catalog) {
      if (Status written = writeCatalogCache(path, catalog); !written) {
        logf("{}", written.error().message());
      }
    };
  }
  prepareLivePoll();
  session_ = std::make_unique<ListSession>(std::move(db), *settings_, *executor_,
                                           static_cast<ListSessionObserver&>(*this), deps_);
  session_->start();
  session_->setLivePoll(livePoll_->isChecked());
  // The password is read once the window is on screen; a start-up sign-in
  // waits for it.
  settings_->whenPasswordRead([this](const Result<QString>& password) { passwordRead(password); });
  if (storageProblem_) statusBar_->setPermanentWarning(*storageProblem_);
  statusBar_->setStatus(session_->syncStatus());
  refresh();
  tabs_->update();
  setCentralWidget(central);
  restoreWindowGeometry();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  tellVisibility();
  if (firstFrameWatched_ || windowHandle() == nullptr) return;
  firstFrameWatched_ = true;
  windowHandle()->installEventFilter(this);
  // A window mapped where nobody looks (another workspace) may not be
  // painted for a long time; the password is read anyway.
  QTimer::singleShot(std::chrono::seconds(1), this, [this] { settings_->readPassword(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The first expose paints the window; what only polishes it comes after.
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
    windowHandle()->removeEventFilter(this);
    QTimer::singleShot(0, this, &MainWindow::afterFirstFrame);
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::afterFirstFrame() {
  // The keyring's unlock prompt, if it has one, comes over the window.
  settings_->readPassword();
  const QIcon add = addIcon();
  listsTab_->addListButton->setIcon(add);
  itemsTab_->addButton->setIcon(add);
  itemsTab_->deleteEdited->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
  statusBar_->loadIcons();
  filter_->setClearButtonEnabled(true);
}

std::shared_ptr<Db> MainWindow::openDatabase() {
  // The storage root and its parents must exist before the database is
  // opened, or the very first run would fall back to memory.
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  Result<std::shared_ptr<Db>> db = fail(Error("no application storage location"));
  if (!root.isEmpty()) {
    if (QDir().mkpath(root)) {
      makeOwnerOnly(root, true);
      db = deps_.openDb(str(QUrl::fromLocalFile(root).toString(QUrl::FullyEncoded)));
    } else {
      db = fail(errorf("cannot create directory {}", str(root)));
    }
  }
  if (db) return std::move(*db);
  logf("error creating DB: {}", db.error().message());
  storageProblem_ = localError(Failure::kDataFolder, "", db.error());
  storageProblem_->folder = str(root);
  return deps_.memoryDb();
}

QWidget* MainWindow::buildStorageWarning() {
  auto* banner = new QWidget(this);
  banner->setObjectName(QStringLiteral("storageWarning"));
  banner->setAutoFillBackground(true);
  QPalette palette = banner->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
  banner->setPalette(palette);
  auto* row = new QHBoxLayout(banner);
  auto* icon = new QLabel(banner);
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
  auto* text = new QLabel(Messages::errorText(*storageProblem_), banner);
  text->setObjectName(QStringLiteral("storageWarningText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(text, 1);
  return banner;
}

void MainWindow::buildServerTab() {
  serverTab_ = new ServerTab();
  serverTab_->server->setText(qstr(settings_->serverUrl().value_or("")));
  serverTab_->userName->setText(qstr(settings_->userName().value_or("")));
  serverTab_->password->setText(qstr(settings_->password().value_or("")));
  connect(serverTab_->server, &QLineEdit::textEdited, this,
          [this](const QString& text) { (void)settings_->setServerUrl(text); });
  connect(serverTab_->userName, &QLineEdit::textEdited, this,
          [this](const QString& text) { (void)settings_->setUserName(text); });
  connect(serverTab_->password, &QLineEdit::textEdited, this,
          [this](const QString& text) { settings_->setPassword(text); });
  const auto connectAction = [this] {
    if (session_->connecting()) return;
    if (settings_->secretStoreMissing()) {
      serverTab_->passwordHint->setText(
          tr("This password can't be remembered on this computer (no secret store answered): "
             "you'll type it again at the next start."));
      serverTab_->passwordHint->show();
    }
    session_->connect(str(serverTab_->server->text()), str(serverTab_->userName->text()),
                      str(serverTab_->password->text()));
  };
  connect(serverTab_->password, &QLineEdit::returnPressed, this, connectAction);
  connect(serverTab_->connect, &QPushButton::clicked, this, connectAction);
  connect(serverTab_->cancel, &QPushButton::clicked, this, [this] { session_->cancelConnect(); });
}

void MainWindow::buildListsTab() {
  listsTab_ = new ListsTab(listsModel_);
  // A list added or chosen is shown on the Items tab, where the next thing
  // typed goes into it.
  const auto typeItemsNext = [this] {
    if (tabs_->currentWidget() == itemsTab_ && itemsTab_->addItem->isEnabled()) {
      itemsTab_->addItem->setFocus(Qt::OtherFocusReason);
    }
  };
  const auto addList = [this, typeItemsNext] {
    session_->addList(takeText(listsTab_->addList));
    typeItemsNext();
  };
  connect(listsTab_->addList, &QLineEdit::returnPressed, this, addList);
  connect(listsTab_->addListButton, &QToolButton::clicked, this, addList);
  // A click, or Space or Enter on the focused row, chooses the list.
  const auto choose = [this, typeItemsNext](int row) {
    const std::string key = listsModel_->keyAt(row);
    if (key.empty()) return;
    session_->chooseList(key);
    typeItemsNext();
  };
  connect(listsTab_->rows, &ListRowDelegate::rowTapped, this, choose);
  // Enter on the focused row (the view does not hand Enter to the delegate).
  connect(listsTab_->lists, &QAbstractItemView::activated, this,
          [choose](const QModelIndex& index) { choose(index.row()); });
}

void MainWindow::buildItemsTab() {
  itemsTab_ = new ItemsTab(itemsModel_);
  // Enter adds an item, or finishes the edit in edit mode.
  connect(itemsTab_->addItem, &QLineEdit::returnPressed, this,
          [this] { session_->submitItem(takeText(itemsTab_->addItem)); });
  connect(itemsTab_->addButton, &QToolButton::clicked, this,
          [this] { session_->addItem(takeText(itemsTab_->addItem)); });
  // Escape leaves edit mode without a change, or empties the entry.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), itemsTab_->addItem, nullptr, nullptr,
                               Qt::WidgetShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    if (session_->editingRow()) {
      session_->leaveEditMode();
    } else {
      itemsTab_->addItem->clear();
    }
  });
  connect(itemsTab_->deleteEdited, &QToolButton::clicked, this, [this] {
    if (auto row = session_->editingRow()) {
      session_->leaveEditMode();
      session_->deleteItem(*row);
    }
  });
  connect(itemsTab_->rows, &ItemRowDelegate::tickChanged, this,
          [this](int row, bool checked) { session_->tick(itemsModel_->sourceRow(row), checked); });
  connect(itemsTab_->rows, &ItemRowDelegate::editRequested, this,
          [this](int row) { session_->startEditing(itemsModel_->sourceRow(row)); });
  connect(itemsTab_->items, &HintListView::rowMenuRequested, this, &MainWindow::showItemMenu);
  // Down goes from the entry into the rows, Escape from the rows back.
  auto* down = new QShortcut(QKeySequence(Qt::Key_Down), itemsTab_->addItem, nullptr, nullptr,
                             Qt::WidgetShortcut);
  connect(down, &QShortcut::activated, this, &MainWindow::focusItemRows);
  auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), itemsTab_->items, nullptr, nullptr,
                             Qt::WidgetShortcut);
  connect(back, &QShortcut::activated, this,
          [this] { itemsTab_->addItem->setFocus(Qt::ShortcutFocusReason); });
}

void MainWindow::focusItemRows() {
  QListView* view = itemsTab_->items;
  if (!view->currentIndex().isValid()) {
    for (int row = 0; row < itemsModel_->rowCount(); ++row) {
      if (const QModelIndex index = itemsModel_->index(row); index.flags() & Qt::ItemIsEnabled) {
        view->setCurrentIndex(index);
        break;
      }
    }
  }
  if (!view->currentIndex().isValid()) return;
  view->scrollTo(view->currentIndex());
  view->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::buildTabs() {
  buildServerTab();
  buildListsTab();
  buildItemsTab();
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabs"));
  tabs_->setTabPosition(QTabWidget::North);
  tabs_->setDocumentMode(true);
  tabs_->addTab(serverTab_, QStringLiteral("Server"));
  tabs_->addTab(listsTab_, QStringLiteral("Lists"));
  tabs_->addTab(itemsTab_, QStringLiteral("Items"));
  // Only the user's own selections are stored here; the session stores the
  // program's switches itself.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (!switchingTab_) session_->tabSelected(index);
  });
}

void MainWindow::switchTab(int index) {
  if (index < 0 || index >= tabs_->count() || index == tabs_->currentIndex()) return;
  switchingTab_ = true;
  tabs_->setCurrentIndex(index);
  switchingTab_ = false;
}

void MainWindow::selectTab(int index) {
  tabs_->setCurrentIndex(index);
}

int MainWindow::currentItem() const {
  return itemsModel_->sourceRow(itemsTab_->items->currentIndex().row());
}

void MainWindow::filterChanged(const QString& text) {
  const QString needle = text.trimmed();
  listsModel_->setFilter(needle);
  itemsModel_->setFilter(needle);
  refresh();
}

void MainWindow::refresh() {
  if (!session_) return;
  const ListSession& s = *session_;
  const bool chosen = s.canAddItem();
  const QString name = chosen ? qstr(s.shownList().name) : QString();
  const QString filter = filter_->text().trimmed();

  listsModel_->setSelected(chosen ? listKey(s.shownList()) : std::string());
  if (listsModel_->listCount() == 0) {
    listsTab_->lists->setHint(
        tr("No lists yet.\nType a name above and press Enter to start one, or connect to "
           "your server on the Server tab."));
  } else {
    listsTab_->lists->setHint(tr("No list matches “%1”.").arg(filter));
  }

  itemsTab_->title->setText(chosen ? name : tr("No list chosen"));
  tabs_->setTabToolTip(ListSession::kItemsTab, chosen ? name : QString());
  itemsTab_->addItem->setEnabled(chosen);
  itemsTab_->addButton->setEnabled(chosen && !s.editingRow());
  itemsTab_->addItem->setPlaceholderText(chosen ? QStringLiteral("New shopping item")
                                                : tr("Choose a list first"));
  if (!chosen) {
    itemsTab_->items->setHint(tr("No list chosen.\nChoose one on the Lists tab (Alt+2)."));
  } else if (itemsModel_->itemCount() == 0) {
    itemsTab_->items->setHint(tr("%1 is empty.\nType an item above and press Enter.").arg(name));
  } else {
    itemsTab_->items->setHint(tr("No item matches “%1”.").arg(filter));
  }

  const int done = s.completedCount();
  deleteCompleted_->setEnabled(done > 0);
  deleteCompleted_->setToolTip(done == 0   ? tr("No item is ticked")
                               : done == 1 ? tr("Remove the ticked item")
                                           : tr("Remove the %1 ticked items").arg(done));
  undo_->setEnabled(s.canUndo());
  redo_->setEnabled(s.canRedo());
  newDetailedItem_->setEnabled(s.canAddDetailedItem());
  const bool rows = itemsModel_->rowCount() > 0;
  editItem_->setEnabled(rows);
  tickItem_->setEnabled(rows);
  deleteItem_->setEnabled(rows);
}

void MainWindow::passwordRead(const Result<QString>& password) {
  if (!password) {
    // Said beside the password field when it matters: at the start-up that
    // needs it, and at Connect.
    logf("the password can't be remembered: {}", password.error().message());
  } else if (!serverTab_->password->isModified() && serverTab_->password->text().isEmpty()) {
    serverTab_->password->setText(*password);
  }
  // The answer may come while the window closes, after the session went.
  if (session_) session_->passwordArrived();
}

// --- what the session reports ----------------------------------------------------

void MainWindow::listsChanged(const std::vector<ListRow>& rows) {
  listsModel_->setRows(rows);
  refresh();
}

void MainWindow::shownListChanged(const List& list) {
  itemsModel_->setList(list);
  refresh();
}

void MainWindow::editStarted(int row, const std::string& text) {
  itemsModel_->setEditingRow(row);
  const QModelIndex index = itemsModel_->index(itemsModel_->viewRow(row));
  if (index.isValid()) itemsTab_->items->scrollTo(index);
  itemsTab_->editHint->setText(tr("Editing “%1”: Enter saves, Escape cancels.").arg(qstr(text)));
  itemsTab_->editBar->show();
  itemsTab_->addButton->setEnabled(false);
  itemsTab_->addItem->setText(qstr(text));
  // From the first edit on, every loss of focus leaves edit mode.
  itemsTab_->addItem->cancel = [this] { session_->leaveEditMode(); };
  itemsTab_->addItem->setFocus(Qt::OtherFocusReason);
}

ItemEditor* MainWindow::itemEditor() const {
  return itemEditor_;
}

void MainWindow::itemEditorRequested(int row, const Item& item) {
  if (itemEditor_) itemEditor_->reject();
  auto* editor = new ItemEditor(item, session_->catalog(), this);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  itemEditor_ = editor;
  connect(editor, &QDialog::accepted, this, [this, editor, row] {
    if (row >= 0) {
      session_->saveItemDetails(row, editor->edit());
    } else if (const std::string plain = editor->plainItem(); !plain.empty()) {
      session_->addItem(plain);
    } else {
      session_->addDetailedItem(editor->edit());
    }
  });
  editor->open();
}

void MainWindow::catalogChanged(const Catalog& catalog) {
  if (itemEditor_) itemEditor_->setCatalog(catalog);
}

void MainWindow::editLeft() {
  itemsModel_->setEditingRow(-1);
  itemsTab_->editBar->hide();
  itemsTab_->addItem->clear();
  itemsTab_->addButton->setEnabled(session_->canAddItem());
}

void MainWindow::pageRequested(int tab) {
  switchTab(tab);
}

void MainWindow::onlineMarkChanged(bool checked) {
  workOffline_->setChecked(!checked);
}

void MainWindow::connectingChanged(bool busy) {
  // Connect turns into Cancel while it runs; the focus goes along.
  const bool hadFocus = serverTab_->connect->hasFocus() || serverTab_->cancel->hasFocus();
  serverTab_->connect->setEnabled(!busy);
  serverTab_->connect->setVisible(!busy);
  serverTab_->cancel->setVisible(busy);
  if (hadFocus) (busy ? serverTab_->cancel : serverTab_->connect)->setFocus(Qt::OtherFocusReason);
  if (!busy) emit connectFinished();
}

void MainWindow::purgeConfirmationRequested() {
  askToPurge();
}

void MainWindow::syncStatusChanged(const SyncStatus& status) {
  // For what watches the window from outside: the changes not on disk yet.
  setProperty("changesSaving", status.changesSaving);
  statusBar_->setStatus(status);
  refresh();
}

void MainWindow::notice(const Notice& notice) {
  statusBar_->showNotice(Messages::noticeText(notice));
}

}  // namespace cartly
