// The program's only window: a filter field over the Server, Lists and Items
// tabs, the menus (WindowMenus) and keys (WindowKeys), the status bar and the
// dialogs, wired to a ListSession that holds what the window shows and does.
// The window owns these parts and connects them: their events become session
// calls, and what the session reports goes to the part that shows it. It
// keeps no state of its own beyond its parts (the models map the filtered
// view rows back to the session's rows). Everything runs on the UI thread.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/window_deps.h"
#include "gui/window_geometry.h"
#include "lists/lists.h"
#include "session/list_session.h"
#include "session/observer.h"

class QLineEdit;
class QTabWidget;

namespace cartly {

class AboutDialog;
class ErrorDialog;
class ItemEditor;
class ItemsModel;
class ItemsTab;
class ListsModel;
class ListsTab;
class PurgeDialog;
class SecretStore;
class ServerTab;
class SetAsideDialog;
class StoredSettings;
class SyncStatusBar;
class UiExecutor;
class WindowMenus;
struct WindowKeys;

class MainWindow : public QMainWindow, private ListSessionObserver {
  Q_OBJECT
 public:
  // The size of a window with no remembered geometry (window_geometry.h).
  static constexpr QSize kDefaultSize = kDefaultWindowSize;

  // Creates the window titled "Cartly"; start() does the rest.
  explicit MainWindow(WindowDeps deps, QWidget* parent = nullptr);
  // Remembers the geometry, ends the session, waits for a Connect step still
  // running and for the password still being stored; the store stops once
  // nothing holds it.
  ~MainWindow() override;

  // The start-up: settings, database, widgets, menus, then the session's own
  // start (client, store, restore, first flush request). Logs what fails and
  // goes on. Called once.
  void start();

  // What the window shows and does. Valid from start() on.
  ListSession& session() { return *session_; }
  // The item editor while it is open; null otherwise.
  ItemEditor* itemEditor() const;
  // True when the data folder could not be used and edits live in memory only.
  bool onMemoryFallback() const { return storageProblem_.has_value(); }

 signals:
  // A Connect ended (after its last step, whether it signed in or not).
  void connectFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildServerTab();
  void buildListsTab();
  void buildItemsTab();
  void buildTabs();
  void connectMenus();
  void connectKeys();
  // Once the window has been painted: the theme's icons and the filter's
  // clear button, which ask the icon theme (slow the first time).
  void afterFirstFrame();
  // Shows tab `index` without storing it; an index outside the tabs or the
  // tab already shown does nothing.
  void switchTab(int index);
  // Shows tab `index` as the user's own choice (stored by the session).
  void selectTab(int index);
  void filterChanged(const QString& text);
  // Brings what depends on the session's state up to date: enabled actions,
  // the add-item field, the Items tab's title, hints and highlights.
  void refresh();
  void newItem();
  void showItemMenu(const QModelIndex& index, const QPoint& globalPos);
  // The stored password was read (or could not be): fills the Server tab and
  // lets a start-up sign-in that waited for it go on.
  void passwordRead(const Result<QString>& password);
  // The live poll's timer in the session's deps, before the session is made
  // (unless a test brought its own).
  void prepareLivePoll();
  // Tells the session whether the window can be seen.
  void tellVisibility();
  // Opens (or raises) the dialog of the changes set aside.
  void showSetAside();

  // ListSessionObserver
  void listsChanged(const std::vector<ListRow>& rows) override;
  void shownListUpdated(const List& list, const std::vector<int>& changedRows,
                        std::optional<int> editRow) override;
  void shownListChanged(const List& list) override;
  void editStarted(int row, const std::string& text) override;
  void itemEditorRequested(int row, const Item& item) override;
  void catalogChanged(const Catalog& catalog) override;
  void editLeft() override;
  void pageRequested(int tab) override;
  void onlineMarkChanged(bool checked) override;
  void connectingChanged(bool busy) override;
  void purgeConfirmationRequested() override;
  void syncStatusChanged(const SyncStatus& status) override;
  void userError(const UserError& error) override;
  void notice(const Notice& notice) override;
  void passwordNeeded(PasswordReason why) override;
  void goneListFound(const std::string& listName,
                     const std::vector<std::string>& unsentItems) override;
  void setAsideChanged(const std::vector<SetAsideChange>& changes) override;

  WindowDeps deps_;
  SecretStore* secretStore_ = nullptr;  // child of this window
  std::unique_ptr<StoredSettings> settings_;
  std::unique_ptr<UiExecutor> executor_;  // outlives session_
  std::unique_ptr<ListSession> session_;
  std::optional<UserError> storageProblem_;  // why the edits live in memory only

  ListsModel* listsModel_ = nullptr;
  ItemsModel* itemsModel_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  ServerTab* serverTab_ = nullptr;
  ListsTab* listsTab_ = nullptr;
  ItemsTab* itemsTab_ = nullptr;
  SyncStatusBar* statusBar_ = nullptr;
  std::unique_ptr<WindowMenus> menus_;
  std::unique_ptr<WindowKeys> keys_;
  QPointer<ErrorDialog> errorDialog_;
  QPointer<PurgeDialog> purgeDialog_;
  QPointer<AboutDialog> aboutDialog_;
  QPointer<ItemEditor> itemEditor_;
  QPointer<SetAsideDialog> setAsideDialog_;
  bool switchingTab_ = false;  // the program itself is switching tabs
  bool firstFrameWatched_ = false;
};

}  // namespace cartly
