#include "gui/mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "base/quote.h"
#include "gui/itemrowdelegate.h"
#include "gui/itemsmodel.h"
#include "gui/itemstab.h"
#include "gui/listrowdelegate.h"
#include "gui/listsmodel.h"
#include "gui/liststab.h"
#include "gui/secretstore.h"
#include "gui/servertab.h"
#include "gui/updatingentry.h"

namespace cartly {

namespace {

std::string str(const QString& s) {
  return s.toStdString();
}

// The list shown when the store holds no list of the chosen name.
List emptyList() {
  List list;
  list.ID = 0;
  return list;
}

}  // namespace

// The store calls its listener on whichever thread synchronised. The bridge
// outlives the window and forwards the call to the UI thread only while the
// window exists; the window detaches it first thing in its destructor.
struct MainWindow::ListenerBridge {
  std::mutex mu;
  MainWindow* window = nullptr;

  void forward(const Status& result) {
    std::lock_guard lock(mu);
    if (window == nullptr) return;
    QMetaObject::invokeMethod(
        window, [w = window, result] { w->storeListener(result); }, Qt::QueuedConnection);
  }
};

MainWindow::MainWindow(WindowDeps deps, QWidget* parent)
    : QMainWindow(parent), deps_(std::move(deps)) {
  setWindowTitle(QStringLiteral("Cartly"));
  listsModel_ = new ListsModel(this);
  itemsModel_ = new ItemsModel(this);
}

MainWindow::~MainWindow() {
  if (bridge_) {
    std::lock_guard lock(bridge_->mu);
    bridge_->window = nullptr;
  }
  if (worker_) {
    worker_->disconnect(this);  // no further Connect step
    worker_->wait();
  }
  // Waiting for the password to be stored runs a local event loop; do it
  // while every member is still alive, then drop the calls still queued
  // for this window.
  if (secretStore_) (void)secretStore_->waitForWrites();
  QCoreApplication::removePostedEvents(this);
}

List& MainWindow::cachedList() {
  return itemsModel_->list();
}
std::vector<std::string>& MainWindow::cachedListNames() {
  return listsModel_->names();
}

void MainWindow::start() {
  setupBindings();
  openDatabase();

  auto online = netStatus_->get();
  if (!online) logf("error getting network status: {}", online.error().message());

  store_ =
      NewStore(chooseClient(online.value_or(false)), db_, {.flushInterval = deps_.flushInterval});
  if (auto again = netStatus_->get()) {
    store_->IsOnline = *again;
  } else {
    logf("{}", again.error().message());
  }

  buildTabs();
  auto startTab = settings_->integer(kSelectedTab, kServerTab);
  const int start = startTab ? *startTab : kServerTab;
  if (start > 0) restoreLastState();

  connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::onTabSelected);
  if (start >= 0 && start < tabs_->count()) {
    switchingTab_ = true;
    tabs_->setCurrentIndex(start);
    switchingTab_ = false;
  }
  tabs_->update();

  buildMenu();
  installListener();
  store_->RequestSync();
  setCentralWidget(tabs_);
}

void MainWindow::setupBindings() {
  settings_ = std::make_unique<Settings>();
  secretStore_ = new SecretStore(this);
  surl_.emplace(*settings_, kServerUrl);
  uname_.emplace(*settings_, kUserName);
  pword_.emplace(*secretStore_, secretStore_->read(deps_.secretWait));
  selListName_.emplace(*settings_, kSelectedList);
  netStatus_.emplace(*settings_, kOnline);
}

void MainWindow::openDatabase() {
  // The storage root and its parents must exist before the database is
  // opened, or the very first run would fall back to memory.
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  Result<std::shared_ptr<DB>> db = fail(Error("no application storage location"));
  if (!root.isEmpty()) {
    if (QDir().mkpath(root)) {
      db = deps_.openDB(str(QUrl::fromLocalFile(root).toString(QUrl::FullyEncoded)));
    } else {
      db = fail(errorf("cannot create directory {}", str(root)));
    }
  }
  if (db) {
    db_ = std::move(*db);
    return;
  }
  logf("error creating DB: {}", db.error().message());
  db_ = deps_.memoryDB();
}

std::shared_ptr<Client> MainWindow::chooseClient(bool online) {
  if (!online) return deps_.offlineClient();
  auto url = surl_->get();
  if (!url) {
    logf("error getting server URL from config: {}", url.error().message());
    return deps_.offlineClient();
  }
  auto user = uname_->get();
  if (!user) {
    logf("error getting user name from config: {}", user.error().message());
    return deps_.offlineClient();
  }
  auto password = pword_->get();
  if (!password) {
    logf("error getting password from config: {}", password.error().message());
    return deps_.offlineClient();
  }
  if (url->isEmpty()) return deps_.offlineClient();
  registerSecret(str(*password));
  if (auto client = deps_.newClient(str(*url), str(*user), str(*password))) return client;
  // The client logs its own reason; the address is what the user can check.
  logf("failure to authenticate against server: {}", str(*url));
  return deps_.offlineClient();
}

void MainWindow::buildTabs() {
  serverTab_ = new ServerTab();
  serverTab_->server->setText(surl_->get().value_or(QString()));
  serverTab_->userName->setText(uname_->get().value_or(QString()));
  serverTab_->password->setText(pword_->get().value_or(QString()));
  connect(serverTab_->server, &QLineEdit::textEdited, this,
          [this](const QString& text) { (void)surl_->set(text); });
  connect(serverTab_->userName, &QLineEdit::textEdited, this,
          [this](const QString& text) { (void)uname_->set(text); });
  connect(serverTab_->password, &QLineEdit::textEdited, this,
          [this](const QString& text) { pword_->set(text); });
  connect(serverTab_->password, &QLineEdit::returnPressed, this, &MainWindow::connectFunc);
  connect(serverTab_->connect, &QPushButton::clicked, this, &MainWindow::connectFunc);

  listsTab_ = new ListsTab(listsModel_);
  connect(listsTab_->addList, &QLineEdit::returnPressed, this,
          [this] { addListAction(listsTab_->addList->text()); });
  connect(listsTab_->addListButton, &QToolButton::clicked, this,
          [this] { addListAction(listsTab_->addList->text()); });
  connect(listsTab_->rows, &ListRowDelegate::rowTapped, this, [this](int row) {
    const auto& names = cachedListNames();
    if (row >= 0 && static_cast<size_t>(row) < names.size()) chooseList(names[row]);
  });

  itemsTab_ = new ItemsTab(itemsModel_);
  connect(itemsTab_->addItem, &QLineEdit::returnPressed, this, &MainWindow::onItemsEnter);
  connect(itemsTab_->addButton, &QToolButton::clicked, this,
          [this] { addItemAction(itemsTab_->addItem->text()); });
  connect(itemsTab_->rows, &ItemRowDelegate::tickChanged, this, &MainWindow::tickItem);
  connect(itemsTab_->rows, &ItemRowDelegate::tappedSecondary, this, &MainWindow::startEditing);

  tabs_ = new QTabWidget(this);
  tabs_->setTabPosition(QTabWidget::North);
  tabs_->addTab(serverTab_, QStringLiteral("Server"));
  tabs_->addTab(listsTab_, QStringLiteral("Lists"));
  tabs_->addTab(itemsTab_, QStringLiteral("Items"));
}

void MainWindow::restoreLastState() {
  auto online = netStatus_->get();
  if (online && *online) {
    const std::string url = str(serverTab_->server->text());
    const std::string password = str(serverTab_->password->text());
    registerSecret(password);
    if (auto client = deps_.newClient(url, str(serverTab_->userName->text()), password)) {
      store_->SetClient(std::move(client));
    } else {
      logf("failure to authenticate against server");
    }
  }
  rebuildListNames();
  listsModel_->refresh();

  auto name = selListName_->get();
  if (!name) {
    logf("error getting selected list name: {}", name.error().message());
    return;
  }
  if (name->isEmpty()) return;
  auto lists = store_->Lists();
  auto found = lists.find(str(*name));
  if (found == lists.end()) {
    logf("failure to find list {}", quoteText(str(*name)));
    return;
  }
  cachedList() = found->second;
  itemsModel_->refresh();
}

void MainWindow::buildMenu() {
  menu_ = menuBar()->addMenu(QStringLiteral("Cartly"));
  online_ = menu_->addAction(QStringLiteral("Is online"));
  online_->setCheckable(true);
  syncNow_ = menu_->addAction(QStringLiteral("Sync now"));
  deleteCompleted_ = menu_->addAction(QStringLiteral("Delete completed"));
  about_ = menu_->addAction(QStringLiteral("About"));
  about_->setMenuRole(QAction::AboutRole);

  auto mark = netStatus_->get();
  if (!mark) logf("online: error getting network status: {}", mark.error().message());
  online_->setChecked(mark.value_or(false));

  connect(online_, &QAction::triggered, this, &MainWindow::isOnlineTriggered);
  connect(syncNow_, &QAction::triggered, this, &MainWindow::syncNow);
  connect(deleteCompleted_, &QAction::triggered, this, &MainWindow::deleteCompleted);
  connect(about_, &QAction::triggered, this, &MainWindow::about);
}

void MainWindow::installListener() {
  bridge_ = std::make_shared<ListenerBridge>();
  bridge_->window = this;
  store_->SetListener([bridge = bridge_](const Status& result) { bridge->forward(result); });
}

void MainWindow::rebuildListNames() {
  auto& names = cachedListNames();
  names.clear();
  for (const auto& [name, list] : store_->Lists()) names.push_back(name);
}

void MainWindow::switchTab(int index) {
  if (index < 0 || index >= tabs_->count() || index == tabs_->currentIndex()) return;
  switchingTab_ = true;
  tabs_->setCurrentIndex(index);
  switchingTab_ = false;
}

void MainWindow::onTabSelected(int index) {
  if (switchingTab_ || index < 0) return;
  (void)settings_->setInteger(kSelectedTab, index);
}

// --- online state -------------------------------------------------------------

void MainWindow::toggleOnline(bool online) {
  store_->IsOnline = online;
  store_->RequestSync();
}

void MainWindow::isOnlineTriggered() {
  // QAction flips its own mark on a click; the stored value decides it.
  auto current = netStatus_->get();
  if (!current) {
    logf("online: error getting network status: {}", current.error().message());
    online_->setChecked(!online_->isChecked());
    return;
  }
  const bool next = !*current;
  online_->setChecked(next);
  (void)netStatus_->set(next);
  toggleOnline(next);
}

void MainWindow::syncNow() {
  (void)netStatus_->set(true);
  toggleOnline(true);
}

// --- Connect ------------------------------------------------------------------

void MainWindow::runOffUiThread(std::function<void()> work, std::function<void()> then) {
  worker_.reset(QThread::create(std::move(work)));
  connect(worker_.get(), &QThread::finished, this, [this, then = std::move(then)] {
    worker_->wait();
    worker_.reset();
    then();
  });
  worker_->start();
}

void MainWindow::connectFunc() {
  // Enter in the password field reaches here too; one Connect at a time.
  if (connecting_) return;
  connecting_ = true;
  serverTab_->connect->setEnabled(false);
  const std::string url = str(serverTab_->server->text());
  const std::string user = str(serverTab_->userName->text());
  const std::string password = str(serverTab_->password->text());
  registerSecret(password);
  auto client = std::make_shared<std::shared_ptr<Client>>();
  runOffUiThread([client, newClient = deps_.newClient, url, user,
                  password] { *client = newClient(url, user, password); },
                 [this, client] { connectSignedIn(std::move(*client)); });
}

void MainWindow::connectSignedIn(std::shared_ptr<Client> client) {
  if (!client) {
    serverTab_->connect->setEnabled(true);
    connecting_ = false;
    showError(QStringLiteral("failure to authenticate against server"));
    emit connectFinished();
    return;
  }
  store_->SetClient(std::move(client));
  online_->setChecked(true);
  store_->IsOnline = true;
  // The synchronisation reports through the listener, whose queued call
  // lands before the steps below.
  runOffUiThread([store = store_] { (void)store->SyncNow(); },
                 [this] {
                   rebuildListNames();
                   listsModel_->refresh();
                   serverTab_->connect->setEnabled(true);
                   connecting_ = false;
                   (void)settings_->setInteger(kSelectedTab, kListsTab);
                   switchTab(kListsTab);
                   emit connectFinished();
                 });
}

// --- Lists and Items ----------------------------------------------------------

void MainWindow::chooseList(const std::string& name) {
  (void)selListName_->set(QString::fromStdString(name));
  auto lists = store_->Lists();
  auto found = lists.find(name);
  cachedList() = found != lists.end() ? found->second : emptyList();
  itemsModel_->refresh();
  (void)settings_->setInteger(kSelectedTab, kItemsTab);
  switchTab(kItemsTab);
}

void MainWindow::addListAction(const QString& text) {
  listsTab_->addList->clear();
  const QString name = text.trimmed();
  if (name.isEmpty()) return;
  (void)store_->Save(newList(str(name)));
  cachedListNames().push_back(str(name));
  listsModel_->refresh();
}

void MainWindow::saveShown(bool showErrors) {
  auto st = store_->Save(cachedList());
  if (!st && showErrors) showError(QString::fromStdString(st.error().message()));
  itemsModel_->refresh();
}

void MainWindow::addItemAction(const QString& text) {
  itemsTab_->addItem->clear();
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  cachedList().Items.push_back(
      Item{.Title = "", .Text = str(trimmed), .Quantity = 1, .Checked = false});
  sortItems(cachedList());
  saveShown(false);
}

void MainWindow::tickItem(int row, bool checked) {
  auto& items = cachedList().Items;
  // The row may have gone since it was drawn (a refresh shortened the list).
  if (row < 0 || static_cast<size_t>(row) >= items.size()) return;
  items[row].Checked = checked;
  sortItems(cachedList());
  saveShown(true);
}

void MainWindow::startEditing(int row) {
  const auto& items = cachedList().Items;
  if (row < 0 || static_cast<size_t>(row) >= items.size()) return;
  itemsTab_->addButton->setEnabled(false);
  itemsTab_->addItem->setText(QString::fromStdString(items[row].Text));
  itemsTab_->addItem->cancel = [this] { leaveEditMode(); };
  editRow_ = row;
  itemsTab_->addItem->setFocus(Qt::OtherFocusReason);
}

void MainWindow::leaveEditMode() {
  editRow_.reset();
  itemsTab_->addItem->clear();
  itemsTab_->addButton->setEnabled(true);
}

void MainWindow::onItemsEnter() {
  const QString text = itemsTab_->addItem->text();
  if (editRow_) {
    finishEditing(*editRow_, text);
  } else {
    addItemAction(text);
  }
}

void MainWindow::finishEditing(int row, const QString& text) {
  leaveEditMode();
  auto& items = cachedList().Items;
  if (row < 0 || static_cast<size_t>(row) >= items.size()) return;
  const std::string newText = str(text);
  if (newText.empty() || newText == items[row].Text) return;
  items[row].Text = newText;
  sortItems(cachedList());
  saveShown(true);
}

void MainWindow::deleteCompleted() {
  if (!confirmDialog_) {
    confirmDialog_ = new QMessageBox(QMessageBox::Question, QStringLiteral("Confirm"),
                                     QStringLiteral("Please confirm the deletion"),
                                     QMessageBox::Yes | QMessageBox::No, this);
    confirmDialog_->setAttribute(Qt::WA_DeleteOnClose);
    confirmDialog_->setDefaultButton(QMessageBox::No);
    confirmDialog_->setWindowModality(Qt::NonModal);
    connect(confirmDialog_, &QMessageBox::finished, this, [this, box = confirmDialog_.data()] {
      purge(box->clickedButton() == box->button(QMessageBox::Yes));
    });
  }
  confirmDialog_->show();
  confirmDialog_->raise();
  confirmDialog_->activateWindow();
}

void MainWindow::purge(bool confirmed) {
  if (!confirmed) return;
  auto tab = settings_->integer(kSelectedTab, kServerTab);
  if (!tab || *tab != kItemsTab) return;
  auto& items = cachedList().Items;
  const auto kept =
      std::remove_if(items.begin(), items.end(), [](const Item& item) { return item.Checked; });
  if (kept == items.end()) return;
  items.erase(kept, items.end());
  saveShown(true);
}

void MainWindow::about() {
  if (!aboutDialog_) {
    aboutDialog_ = new QMessageBox(QMessageBox::Information, QStringLiteral("About"),
                                   QStringLiteral("Cartly\nA native front-end for your\nMealie "
                                                  "shopping lists"),
                                   QMessageBox::Ok, this);
    aboutDialog_->setAttribute(Qt::WA_DeleteOnClose);
    aboutDialog_->setWindowModality(Qt::NonModal);
  }
  aboutDialog_->show();
  aboutDialog_->raise();
}

void MainWindow::showError(const QString& message) {
  if (!errorDialog_) {
    errorDialog_ = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), message,
                                   QMessageBox::Ok, this);
    errorDialog_->setAttribute(Qt::WA_DeleteOnClose);
    errorDialog_->setWindowModality(Qt::NonModal);
  } else {
    errorDialog_->setText(message);
  }
  errorDialog_->show();
  errorDialog_->raise();
}

void MainWindow::storeListener(const Status& result) {
  if (!result) {
    showError(QString::fromStdString(result.error().message()));
    emit listenerRan();
    return;
  }
  auto lists = store_->Lists();
  auto& names = cachedListNames();
  names.clear();
  for (const auto& [name, list] : lists) names.push_back(name);

  auto selected = selListName_->get();
  if (!selected) {
    showError(QStringLiteral("failure to get current list name"));
    emit listenerRan();
    return;
  }
  if (!selected->isEmpty()) {
    auto found = lists.find(str(*selected));
    cachedList() = found != lists.end() ? found->second : emptyList();
  }
  listsModel_->refresh();
  itemsModel_->refresh();
  emit listenerRan();
}

}  // namespace cartly
