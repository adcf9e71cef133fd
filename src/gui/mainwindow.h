// The program's only window: the Server, Lists and Items tabs, the "Cartly"
// menu, the window state (the shown list and the list names), the settings
// bindings and the store. It wires the tabs to the actions below; every
// action runs on the UI thread. Work that waits for the network (signing in,
// a blocking synchronisation, handing a flush request to a busy loop) runs
// off the UI thread and comes back through queued calls.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "gui/settings.h"
#include "gui/windowdeps.h"
#include "lists/lists.h"
#include "sync/store.h"

class QAction;
class QLineEdit;
class QListView;
class QMenu;

class QPushButton;
class QTabWidget;
class QThread;
class QToolButton;

namespace cartly {

class ItemsModel;
class ItemsTab;
class ListsModel;
class ListsTab;
class SecretStore;
class ServerTab;
class UpdatingEntry;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Tab indices, as stored in "SelectedTab".
  enum Tab { kServerTab = 0, kListsTab = 1, kItemsTab = 2 };

  // Creates the window titled "Cartly" and its state; start() does the rest.
  explicit MainWindow(WindowDeps deps, QWidget* parent = nullptr);
  // Waits for background work that is still running (a Connect in progress,
  // a flush request being handed over); the store keeps running.
  ~MainWindow() override;

  // The start-up: bindings, database, client, store, tabs, restore, menu,
  // listener and the first flush request. Logs what fails and goes on.
  void start();

  // --- actions -------------------------------------------------------------
  void connectFunc();
  void toggleOnline(bool online);
  void isOnlineTriggered();
  void syncNow();
  void chooseList(const std::string& name);
  void addListAction(const QString& text);
  void addItemAction(const QString& text);
  void tickItem(int row, bool checked);
  void startEditing(int row);
  void leaveEditMode();
  void finishEditing(int row, const QString& text);
  void deleteCompleted();
  void purge(bool confirmed);
  void about();
  // The store listener's work; always runs on the UI thread.
  void storeListener(const Status& result);

  // Shows `message` in the error dialog. At most one is open: a newer error
  // replaces the text of the open one.
  void showError(const QString& message);

  // --- state and widgets, for the tabs' owners and for tests ---------------
  const std::shared_ptr<Store>& store() const { return store_; }
  const std::shared_ptr<DB>& db() const { return db_; }
  List& cachedList();
  std::vector<std::string>& cachedListNames();
  ListsModel* listsModel() const { return listsModel_; }
  ItemsModel* itemsModel() const { return itemsModel_; }
  Settings& settings() { return *settings_; }
  SecretStore& secretStore() { return *secretStore_; }
  QTabWidget* tabs() const { return tabs_; }
  ServerTab* serverTab() const { return serverTab_; }
  ListsTab* listsTab() const { return listsTab_; }
  ItemsTab* itemsTab() const { return itemsTab_; }
  QAction* onlineAction() const { return online_; }
  QAction* syncNowAction() const { return syncNow_; }
  QAction* deleteCompletedAction() const { return deleteCompleted_; }
  QAction* aboutAction() const { return about_; }
  QMessageBox* errorDialog() const { return errorDialog_; }
  QMessageBox* confirmDialog() const { return confirmDialog_; }
  QMessageBox* aboutDialog() const { return aboutDialog_; }
  // Whether the item entry is editing a row, and which.
  std::optional<int> editingRow() const { return editRow_; }

 signals:
  // A Connect ended (after its last step, whether it signed in or not).
  void connectFinished();
  // The store listener's work ran on the UI thread.
  void listenerRan();

 private:
  void setupBindings();
  void openDatabase();
  std::shared_ptr<Client> chooseClient(bool online);
  void buildTabs();
  void restoreLastState();
  void buildMenu();
  void installListener();
  void rebuildListNames();
  // Shows tab `index` after writing it to "SelectedTab"; an index outside the
  // tabs or the tab already shown does nothing.
  void switchTab(int index);
  void onTabSelected(int index);
  void onItemsEnter();
  void saveShown(bool showErrors);
  // Runs `work` on a thread of its own, then `then` on the UI thread.
  void runOffUiThread(std::function<void()> work, std::function<void()> then);
  void connectSignedIn(std::shared_ptr<Client> client);

  WindowDeps deps_;
  std::unique_ptr<Settings> settings_;
  SecretStore* secretStore_ = nullptr;  // child of this window
  std::optional<TextBinding> surl_, uname_, selListName_;
  std::optional<SecretBinding> pword_;
  std::optional<BoolBinding> netStatus_;

  std::shared_ptr<DB> db_;
  std::shared_ptr<Store> store_;
  // Lets the store's thread reach this window while it exists.
  struct ListenerBridge;
  std::shared_ptr<ListenerBridge> bridge_;

  ListsModel* listsModel_ = nullptr;  // holds cachedListNames
  ItemsModel* itemsModel_ = nullptr;  // holds cachedList
  QTabWidget* tabs_ = nullptr;
  ServerTab* serverTab_ = nullptr;
  ListsTab* listsTab_ = nullptr;
  ItemsTab* itemsTab_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* online_ = nullptr;
  QAction* syncNow_ = nullptr;
  QAction* deleteCompleted_ = nullptr;
  QAction* about_ = nullptr;
  QPointer<QMessageBox> errorDialog_;
  QPointer<QMessageBox> confirmDialog_;
  QPointer<QMessageBox> aboutDialog_;

  std::optional<int> editRow_;  // the row being edited; none in add mode
  bool switchingTab_ = false;   // the program itself is switching tabs
  bool connecting_ = false;
  std::unique_ptr<QThread> worker_;  // the running Connect step, if any
};

}  // namespace cartly
