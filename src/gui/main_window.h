// The program's only window: a filter field over the pages (WindowPages: the
// sign-in page, or the lists sidebar beside the chosen list's items), the
// menus (WindowMenus) and keys (WindowKeys), the status bar and the dialogs
// (Server settings among them), wired to a ListSession that holds what the
// window shows and does. The session's tabs map onto the pages: the Server
// tab is the sign-in page while no server address is kept, and the Server
// settings dialog when the user opens it; the Lists and Items tabs are the
// panes, the one in front while they are folded into one.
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

namespace cartly {

class AboutDialog;
class ErrorDialog;
class ItemEditor;
class ItemsModel;
class ItemsTab;
class ListsModel;
class ListsPane;
class PurgeDialog;
class SecretStore;
class ServerForm;
class ServerSettingsDialog;
class SetAsideDialog;
class StoredSettings;
class SyncStatusBar;
class UiExecutor;
class WindowMenus;
class WindowPages;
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
  // The session's tab (ListSession::Tab) the window has in front: the Server
  // tab while the sign-in page or the Server settings dialog shows.
  int currentPage() const;
  // Opens the Server settings dialog (or, on the sign-in page, goes to its
  // form), the cursor in `field` or else the first empty field.
  void openServerSettings(QWidget* field = nullptr);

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
  void buildServerForm();
  void buildListsPane();
  void buildItemsTab();
  void buildPages();
  void connectMenus();
  void connectKeys();
  // Once the window has been painted: the theme's icons and the filter's
  // clear button, which ask the icon theme (slow the first time).
  void afterFirstFrame();
  // Shows the page of tab `index` without storing it (see the mapping above).
  void switchTab(int index);
  // Shows tab `index` as the user's own choice: the lists or the items
  // stored by the session and focused; the Server tab opens the settings.
  void selectTab(int index);
  // The form where the first run shows it, or in the dialog.
  void showSignInPage();
  void saveLayout();
  void filterChanged(const QString& text);
  // Brings what depends on the session's state up to date: enabled actions,
  // the add-item field, the Items tab's title, hints and highlights.
  void refresh();
  void newItem();
  void showItemMenu(const QModelIndex& index, const QPoint& globalPos);
  // The stored password was read (or could not be): fills the form and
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
  void serverUrlChanged(const std::string& url) override;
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
  WindowPages* pages_ = nullptr;
  ServerForm* serverForm_ = nullptr;
  ListsPane* listsPane_ = nullptr;
  ItemsTab* itemsTab_ = nullptr;
  SyncStatusBar* statusBar_ = nullptr;
  std::unique_ptr<WindowMenus> menus_;
  std::unique_ptr<WindowKeys> keys_;
  QPointer<ErrorDialog> errorDialog_;
  QPointer<PurgeDialog> purgeDialog_;
  QPointer<AboutDialog> aboutDialog_;
  QPointer<ItemEditor> itemEditor_;
  QPointer<SetAsideDialog> setAsideDialog_;
  ServerSettingsDialog* serverSettings_ = nullptr;  // made when first opened
  QWidget* filterRow_ = nullptr;
  bool firstFrameWatched_ = false;
};

}  // namespace cartly
