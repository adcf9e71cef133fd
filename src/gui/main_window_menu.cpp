// The window's menus and shortcuts, its dialogs and its remembered geometry.
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include "base/version.h"
#include "gui/hint_list_view.h"
#include "gui/items_model.h"
#include "gui/items_tab.h"
#include "gui/lists_tab.h"
#include "gui/main_window.h"
#include "gui/server_tab.h"
#include "gui/set_aside_dialog.h"
#include "gui/settings.h"
#include "gui/updating_entry.h"

namespace cartly {

namespace {

// Where the window's size and place are kept between runs.
constexpr char kWindowGeometry[] = "WindowGeometry";

QString qstr(const std::string& s) {
  return QString::fromStdString(s);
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

QAction* MainWindow::addAction(QMenu* menu, const QString& text, const char* name,
                               const QList<QKeySequence>& keys, std::function<void()> run) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcuts(keys);
  // The window owns the shortcut as well as the menu: it works with the
  // menu closed and with the menu bar hidden.
  QMainWindow::addAction(action);
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return action;
}

void MainWindow::buildMenu() {
  QMenu* menu = menuBar()->addMenu(QStringLiteral("&Cartly"));
  online_ = menu->addAction(QStringLiteral("Is online"));
  online_->setObjectName(QStringLiteral("isOnline"));
  online_->setCheckable(true);
  // A checkable action flips its own mark when triggered; the session sets
  // it to what it decides.
  connect(online_, &QAction::triggered, this, [this] { session_->flipOnline(); });
  addAction(menu, QStringLiteral("Sync now"), "syncNow",
            {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)},
            [this] { session_->syncNow(); });
  deleteCompleted_ = addAction(menu, QStringLiteral("Delete completed"), "deleteCompleted", {},
                               [this] { session_->deleteCompleted(); });
  QAction* about = addAction(menu, QStringLiteral("About"), "about", {}, [this] { this->about(); });
  about->setMenuRole(QAction::AboutRole);
  menu->addSeparator();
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
              selectTab(ListSession::kListsTab);
              listsTab_->addList->setFocus(Qt::ShortcutFocusReason);
            });
  edit->addSeparator();
  // The item actions act on the focused row of the Items tab; their keys
  // work only there, so Space and Delete keep their meaning elsewhere.
  tickItem_ =
      addAction(edit, tr("Tick or untick item"), "tickItem", {QKeySequence(Qt::Key_Space)}, [this] {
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
  for (QAction* action : {tickItem_, editItem_, deleteItem_}) {
    QMainWindow::removeAction(action);
    itemsTab_->items->addAction(action);
    action->setShortcutContext(Qt::WidgetShortcut);
  }
  undo_ = addAction(edit, tr("Undo"), "undo", {QKeySequence(QKeySequence::Undo)},
                    [this] { session_->undo(); });
  edit->addSeparator();
  addAction(edit, tr("Filter"), "find", {QKeySequence(QKeySequence::Find)}, [this] {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
  });

  QMenu* view = menuBar()->addMenu(tr("&View"));
  const char* names[] = {"showServer", "showLists", "showItems"};
  for (int tab = 0; tab < tabs_->count(); ++tab) {
    addAction(view, tabs_->tabText(tab), names[tab], {QKeySequence(Qt::ALT | (Qt::Key_1 + tab))},
              [this, tab] { selectTab(tab); });
  }
  view->addSeparator();
  view->addAction(itemsTab_->groupBySection);
}

void MainWindow::newItem() {
  if (!session_->canAddItem()) {
    selectTab(ListSession::kListsTab);
    notice(tr("Choose a list first, then add items to it.").toStdString());
    return;
  }
  selectTab(ListSession::kItemsTab);
  itemsTab_->addItem->setFocus(Qt::ShortcutFocusReason);
}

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
    confirmDialog_->setDefaultButton(QMessageBox::No);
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
    errorDialog_ = newDialog(QMessageBox::Critical, QStringLiteral("Error"), QString(),
                             QMessageBox::Ok, this, "errorDialog");
    connect(errorDialog_, &QMessageBox::finished, this, [this] { session_->userErrorClosed(); });
  }
  errorDialog_->setText(qstr(error.summary));
  errorDialog_->setDetailedText(qstr(error.details));
  errorDialog_->show();
  errorDialog_->raise();
}

void MainWindow::passwordNeeded(const std::string& why) {
  tabs_->setCurrentWidget(serverTab_);
  serverTab_->passwordHint->setText(qstr(why));
  serverTab_->passwordHint->show();
  serverTab_->password->setFocus(Qt::OtherFocusReason);
}

void MainWindow::goneListFound(const std::string& listName,
                               const std::vector<std::string>& unsentItems) {
  QStringList items;
  for (const auto& item : unsentItems) items << QStringLiteral("• ") + qstr(item);
  auto* box = newDialog(
      QMessageBox::Warning, tr("List deleted on the server"),
      tr("The list “%1” was deleted on the server, but these items added or changed here were "
         "never sent:\n%2\n\nRe-create the list with them, or let them go?")
          .arg(qstr(listName), items.join(QLatin1Char('\n'))),
      QMessageBox::NoButton, this, "goneListDialog");
  QPushButton* recreate = box->addButton(tr("Re-create the list"), QMessageBox::AcceptRole);
  recreate->setObjectName(QStringLiteral("recreateList"));
  QPushButton* letGo = box->addButton(tr("Let them go"), QMessageBox::DestructiveRole);
  letGo->setObjectName(QStringLiteral("letGo"));
  box->setDefaultButton(recreate);
  connect(box, &QMessageBox::finished, this, [this, box, recreate, listName] {
    session_->recreateGoneList(listName, box->clickedButton() == recreate);
  });
  box->show();
  box->raise();
}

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
  if (setAsideDialog_) setAsideDialog_->setChanges(changes);
}

// --- geometry -----------------------------------------------------------------------

void MainWindow::restoreWindowGeometry() {
  Settings settings;
  const QString stored = settings.text(kWindowGeometry).value_or(QString());
  if (stored.isEmpty() || !restoreGeometry(QByteArray::fromBase64(stored.toLatin1()))) {
    resize(kDefaultSize);
  }
}

void MainWindow::saveWindowGeometry() {
  if (!testAttribute(Qt::WA_WState_ExplicitShowHide) || isHidden()) return;
  Settings settings;
  (void)settings.setText(kWindowGeometry, QString::fromLatin1(saveGeometry().toBase64()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveWindowGeometry();
  QMainWindow::closeEvent(event);
}

}  // namespace cartly
