#include "gui/mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include "base/log.h"
#include "base/version.h"
#include "gui/itemrowdelegate.h"
#include "gui/itemsmodel.h"
#include "gui/itemstab.h"
#include "gui/listrowdelegate.h"
#include "gui/listsmodel.h"
#include "gui/liststab.h"
#include "gui/secretstore.h"
#include "gui/servertab.h"
#include "gui/storedsettings.h"
#include "gui/uiexecutor.h"
#include "gui/updatingentry.h"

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

// A dialog over `parent` that does not block the window and is deleted when
// closed.
QMessageBox* newDialog(QMessageBox::Icon icon, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons, QWidget* parent,
                       const char* objectName) {
  auto* box = new QMessageBox(icon, title, text, buttons, parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  return box;
}

}  // namespace

MainWindow::MainWindow(WindowDeps deps, QWidget* parent)
    : QMainWindow(parent), deps_(std::move(deps)), executor_(std::make_unique<UiExecutor>()) {
  setWindowTitle(QStringLiteral("Cartly"));
  listsModel_ = new ListsModel(this);
  itemsModel_ = new ItemsModel(this);
}

MainWindow::~MainWindow() {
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
  QCoreApplication::removePostedEvents(this);
}

void MainWindow::start() {
  secretStore_ = new SecretStore(this);
  settings_ = std::make_unique<StoredSettings>(*secretStore_, deps_.secretWait);
  std::shared_ptr<DB> db = openDatabase();
  buildTabs();
  buildMenu();
  session_ = std::make_unique<ListSession>(std::move(db), *settings_, *executor_,
                                           static_cast<ListSessionObserver&>(*this), deps_);
  session_->start();
  tabs_->update();
  setCentralWidget(tabs_);
}

std::shared_ptr<DB> MainWindow::openDatabase() {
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
  if (db) return std::move(*db);
  logf("error creating DB: {}", db.error().message());
  return deps_.memoryDB();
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
    session_->connect(str(serverTab_->server->text()), str(serverTab_->userName->text()),
                      str(serverTab_->password->text()));
  };
  connect(serverTab_->password, &QLineEdit::returnPressed, this, connectAction);
  connect(serverTab_->connect, &QPushButton::clicked, this, connectAction);
}

void MainWindow::buildListsTab() {
  listsTab_ = new ListsTab(listsModel_);
  const auto addList = [this] { session_->addList(takeText(listsTab_->addList)); };
  connect(listsTab_->addList, &QLineEdit::returnPressed, this, addList);
  connect(listsTab_->addListButton, &QToolButton::clicked, this, addList);
  connect(listsTab_->rows, &ListRowDelegate::rowTapped, this, [this](int row) {
    const auto& names = session_->names();
    if (row >= 0 && static_cast<size_t>(row) < names.size()) session_->chooseList(names[row]);
  });
}

void MainWindow::buildItemsTab() {
  itemsTab_ = new ItemsTab(itemsModel_);
  // Enter adds an item, or finishes the edit in edit mode.
  connect(itemsTab_->addItem, &QLineEdit::returnPressed, this,
          [this] { session_->submitItem(takeText(itemsTab_->addItem)); });
  connect(itemsTab_->addButton, &QToolButton::clicked, this,
          [this] { session_->addItem(takeText(itemsTab_->addItem)); });
  connect(itemsTab_->rows, &ItemRowDelegate::tickChanged, this,
          [this](int row, bool checked) { session_->tick(row, checked); });
  connect(itemsTab_->rows, &ItemRowDelegate::tappedSecondary, this,
          [this](int row) { session_->startEditing(row); });
}

void MainWindow::buildTabs() {
  buildServerTab();
  buildListsTab();
  buildItemsTab();
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabs"));
  tabs_->setTabPosition(QTabWidget::North);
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

// --- the menu and the dialogs -----------------------------------------------------

void MainWindow::buildMenu() {
  QMenu* menu = menuBar()->addMenu(QStringLiteral("Cartly"));
  online_ = menu->addAction(QStringLiteral("Is online"));
  online_->setObjectName(QStringLiteral("isOnline"));
  online_->setCheckable(true);
  QAction* syncNow = menu->addAction(QStringLiteral("Sync now"));
  syncNow->setObjectName(QStringLiteral("syncNow"));
  QAction* deleteCompleted = menu->addAction(QStringLiteral("Delete completed"));
  deleteCompleted->setObjectName(QStringLiteral("deleteCompleted"));
  QAction* about = menu->addAction(QStringLiteral("About"));
  about->setObjectName(QStringLiteral("about"));
  about->setMenuRole(QAction::AboutRole);

  // A checkable action flips its own mark when triggered; the session sets
  // it to what it decides.
  connect(online_, &QAction::triggered, this, [this] { session_->flipOnline(); });
  connect(syncNow, &QAction::triggered, this, [this] { session_->syncNow(); });
  connect(deleteCompleted, &QAction::triggered, this, [this] { session_->deleteCompleted(); });
  connect(about, &QAction::triggered, this, &MainWindow::about);
}

void MainWindow::askToPurge() {
  if (!confirmDialog_) {
    confirmDialog_ = newDialog(QMessageBox::Question, QStringLiteral("Confirm"),
                               QStringLiteral("Please confirm the deletion"),
                               QMessageBox::Yes | QMessageBox::No, this, "confirmDialog");
    confirmDialog_->setDefaultButton(QMessageBox::No);
    connect(confirmDialog_, &QMessageBox::finished, this, [this, box = confirmDialog_.data()] {
      session_->answerPurge(box->clickedButton() == box->button(QMessageBox::Yes));
    });
  }
  confirmDialog_->show();
  confirmDialog_->raise();
  confirmDialog_->activateWindow();
}

void MainWindow::about() {
  if (!aboutDialog_) {
    aboutDialog_ = newDialog(QMessageBox::Information, QStringLiteral("About"),
                             QStringLiteral("Cartly\nA native front-end for your\nMealie "
                                            "shopping lists"),
                             QMessageBox::Ok, this, "aboutDialog");
    aboutDialog_->setInformativeText(
        QStringLiteral("Version ") +
        QString::fromLatin1(VersionNumber.data(), qsizetype(VersionNumber.size())));
  }
  aboutDialog_->show();
  aboutDialog_->raise();
}

void MainWindow::showError(const QString& message) {
  // At most one is open: a newer error replaces the text of the open one.
  if (!errorDialog_) {
    errorDialog_ = newDialog(QMessageBox::Critical, QStringLiteral("Error"), message,
                             QMessageBox::Ok, this, "errorDialog");
  } else {
    errorDialog_->setText(message);
  }
  errorDialog_->show();
  errorDialog_->raise();
}

// --- what the session reports ----------------------------------------------------

void MainWindow::namesChanged(const std::vector<std::string>& names) {
  listsModel_->setNames(names);
}

void MainWindow::shownListChanged(const List& list) {
  itemsModel_->setList(list);
}

void MainWindow::editStarted(int, const std::string& text) {
  itemsTab_->addButton->setEnabled(false);
  itemsTab_->addItem->setText(qstr(text));
  // From the first edit on, every loss of focus leaves edit mode.
  itemsTab_->addItem->cancel = [this] { session_->leaveEditMode(); };
  itemsTab_->addItem->setFocus(Qt::OtherFocusReason);
}

void MainWindow::editLeft() {
  itemsTab_->addItem->clear();
  itemsTab_->addButton->setEnabled(true);
}

void MainWindow::pageRequested(int tab) {
  switchTab(tab);
}

void MainWindow::onlineMarkChanged(bool checked) {
  online_->setChecked(checked);
}

void MainWindow::connectingChanged(bool busy) {
  serverTab_->connect->setEnabled(!busy);
  if (!busy) emit connectFinished();
}

void MainWindow::purgeConfirmationRequested() {
  askToPurge();
}

void MainWindow::error(const std::string& message) {
  showError(qstr(message));
}

}  // namespace cartly
