// The program's only window: the Server, Lists and Items tabs and the
// "Cartly" menu, wired to a ListSession that holds what the window shows and
// does. The window builds the widgets, turns their events into session calls
// and shows what the session reports; it keeps no state of its own beyond
// its widgets. Everything runs on the UI thread.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "gui/windowdeps.h"
#include "lists/lists.h"
#include "session/listsession.h"
#include "session/observer.h"

class QAction;
class QMessageBox;
class QTabWidget;

namespace cartly {

class ItemsModel;
class ItemsTab;
class ListsModel;
class ListsTab;
class SecretStore;
class ServerTab;
class StoredSettings;
class UiExecutor;

class MainWindow : public QMainWindow, private ListSessionObserver {
  Q_OBJECT
 public:
  // Creates the window titled "Cartly"; start() does the rest.
  explicit MainWindow(WindowDeps deps, QWidget* parent = nullptr);
  // Ends the session, waits for a Connect step still running and for the
  // password still being stored; the store stops once nothing holds it.
  ~MainWindow() override;

  // The start-up: settings, database, tabs, menu, then the session's own
  // start (client, store, restore, first flush request). Logs what fails and
  // goes on. Called once.
  void start();

  // What the window shows and does. Valid from start() on.
  ListSession& session() { return *session_; }

 signals:
  // A Connect ended (after its last step, whether it signed in or not).
  void connectFinished();

 private:
  std::shared_ptr<DB> openDatabase();
  void buildServerTab();
  void buildListsTab();
  void buildItemsTab();
  void buildTabs();
  void buildMenu();
  // Shows tab `index` without storing it; an index outside the tabs or the
  // tab already shown does nothing.
  void switchTab(int index);
  void showError(const QString& message);
  void askToPurge();
  void about();

  // ListSessionObserver
  void namesChanged(const std::vector<std::string>& names) override;
  void shownListChanged(const List& list) override;
  void editStarted(int row, const std::string& text) override;
  void editLeft() override;
  void pageRequested(int tab) override;
  void onlineMarkChanged(bool checked) override;
  void connectingChanged(bool busy) override;
  void purgeConfirmationRequested() override;
  void error(const std::string& message) override;

  WindowDeps deps_;
  SecretStore* secretStore_ = nullptr;  // child of this window
  std::unique_ptr<StoredSettings> settings_;
  std::unique_ptr<UiExecutor> executor_;  // outlives session_
  std::unique_ptr<ListSession> session_;

  ListsModel* listsModel_ = nullptr;
  ItemsModel* itemsModel_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  ServerTab* serverTab_ = nullptr;
  ListsTab* listsTab_ = nullptr;
  ItemsTab* itemsTab_ = nullptr;
  QAction* online_ = nullptr;  // "Is online"
  QPointer<QMessageBox> errorDialog_;
  QPointer<QMessageBox> confirmDialog_;
  QPointer<QMessageBox> aboutDialog_;
  bool switchingTab_ = false;  // the program itself is switching tabs
};

}  // namespace cartly
