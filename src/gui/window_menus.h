// The menu bar's Cartly, Edit and View menus: every action with its text,
// object name and shortcut. The window holds the shortcuts as well as the
// menus, so they work with a menu closed or the menu bar hidden; the item
// actions work only on the item rows (Edit item in the item entry too), so
// Space and Delete keep their meaning elsewhere. The actions are children of
// their menus; the window connects what they do. UI thread.
#pragma once

#include <QCoreApplication>
#include <QList>

class QAction;
class QKeySequence;
class QMainWindow;
class QMenu;
class QString;

namespace cartly {

class ItemsTab;
class ListSession;

class WindowMenus {
  Q_DECLARE_TR_FUNCTIONS(WindowMenus)

 public:
  // Builds the menus on `window`'s menu bar; the View menu brings either
  // pane forward and holds `itemsTab`'s grouping switch, and the item
  // actions work on its rows.
  WindowMenus(QMainWindow* window, ItemsTab* itemsTab);

  // Enables what `session` can do now, `itemRows` telling whether the item
  // view shows any row.
  void update(const ListSession& session, bool itemRows);

  // Cartly
  QAction* workOffline = nullptr;  // checked while synchronisation is off
  QAction* syncNow = nullptr;
  QAction* serverSettings = nullptr;  // "Server settings…"
  // Checked from the stored setting (on where it can't be read); stores
  // every change itself.
  QAction* livePoll = nullptr;
  QAction* about = nullptr;
  QAction* quit = nullptr;
  // Edit
  QAction* newItem = nullptr;
  QAction* newDetailedItem = nullptr;  // "New item with details…"
  QAction* newList = nullptr;
  QAction* tickItem = nullptr;
  QAction* editItem = nullptr;
  QAction* deleteItem = nullptr;
  QAction* deleteCompleted = nullptr;
  QAction* undo = nullptr;
  QAction* redo = nullptr;
  QAction* find = nullptr;
  // View: the lists or the items in front (and focused).
  QAction* showLists = nullptr;
  QAction* showItems = nullptr;

 private:
  QAction* addAction(QMenu* menu, const QString& text, const char* name,
                     const QList<QKeySequence>& keys);

  QMainWindow* window_;
};

}  // namespace cartly
