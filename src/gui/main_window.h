// The program's only window: a filter field over the Server, Lists and Items
// tabs, the menus with every action and its shortcut, and the status bar,
// wired to a ListSession that holds what the window shows and does. The
// window builds the widgets, turns their events into session calls and shows
// what the session reports; it keeps no state of its own beyond its widgets
// (the models map the filtered view rows back to the session's rows).
// Everything runs on the UI thread.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/window_deps.h"
#include "lists/lists.h"
#include "session/list_session.h"
#include "session/observer.h"

class QAction;
class QLabel;
class QLineEdit;
class QMessageBox;
class QTabWidget;

namespace cartly {

class ItemEditor;
class ItemsModel;
class ItemsTab;
class ListsModel;
class ListsTab;
class SecretStore;
class ServerTab;
class StoredSettings;
class SetAsideDialog;
class SyncStatusBar;
class UiExecutor;

class MainWindow : public QMainWindow, private ListSessionObserver {
  Q_OBJECT
 public:
  // The size of a window with no remembered geometry, where the screen has
  // room for it.
  static constexpr QSize kDefaultSize{420, 640};
  // The geometry (without the window manager's frame) of a window with no
  // remembered geometry on a screen whose free area is `available`, `frame`
  // being the room the frame takes around it: kDefaultSize shrunk to fit,
  // placed so that the frame's top left is on the area.
  static QRect firstGeometry(const QRect& available, const QMargins& frame);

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
  std::shared_ptr<Db> openDatabase();
  QWidget* buildStorageWarning();
  void buildServerTab();
  void buildListsTab();
  void buildItemsTab();
  void buildTabs();
  void buildMenu();
  QAction* addAction(QMenu* menu, const QString& text, const char* name,
                     const QList<QKeySequence>& keys, std::function<void()> run);
  void restoreWindowGeometry();
  // Once the window has been painted: the theme's icons and the filter's
  // clear button, which ask the icon theme (slow the first time).
  void afterFirstFrame();
  void saveWindowGeometry();
  // Shows tab `index` without storing it; an index outside the tabs or the
  // tab already shown does nothing.
  void switchTab(int index);
  // Shows tab `index` as the user's own choice (stored by the session).
  void selectTab(int index);
  // The session's row of the items view's current row, or -1.
  int currentItem() const;
  void filterChanged(const QString& text);
  // Brings what depends on the session's state up to date: enabled actions,
  // the add-item field, the Items tab's title, hints and highlights.
  void refresh();
  void askToPurge();
  void about();
  void newItem();
  // Puts the keyboard focus on the item rows: on the current row, or the
  // first when none is current. Does nothing while there is no row.
  void focusItemRows();
  // The context menu of the item at view index `index` (nothing for a
  // header): tick or untick, edit, delete, and the store section where the
  // list has them.
  void showItemMenu(const QModelIndex& index, const QPoint& globalPos);
  // Item `item` of the shown list: at `row`, or wherever the list has moved
  // it since; -1 once it is gone.
  int findItem(int row, const Item& item) const;
  // The stored password was read (or could not be): fills the Server tab and
  // lets a start-up sign-in that waited for it go on.
  void passwordRead(const Result<QString>& password);

  // The live poll: its timer in the session's deps, before the session is
  // made; its menu item and stored setting; what the window's visibility
  // tells it.
  void prepareLivePoll();
  void addLivePollAction(QMenu* menu);
  void tellVisibility();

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
  // Opens (or raises) the dialog of the changes set aside.
  void showSetAside();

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
  QAction* workOffline_ = nullptr;  // "Work offline": checked while synchronisation is off
  QAction* livePoll_ = nullptr;     // "Live updates"
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  QAction* deleteCompleted_ = nullptr;
  QAction* editItem_ = nullptr;
  QAction* newDetailedItem_ = nullptr;  // "New item with details…"
  QAction* tickItem_ = nullptr;
  QAction* deleteItem_ = nullptr;
  QPointer<QMessageBox> errorDialog_;
  QPointer<QMessageBox> confirmDialog_;
  QPointer<QMessageBox> aboutDialog_;
  QPointer<ItemEditor> itemEditor_;
  QPointer<SetAsideDialog> setAsideDialog_;
  bool switchingTab_ = false;  // the program itself is switching tabs
  bool firstFrameWatched_ = false;
};

}  // namespace cartly
