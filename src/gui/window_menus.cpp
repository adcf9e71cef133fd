/*
 * Builds three menus once and afterwards only switches their actions on and off. The constructor
 * makes most actions through the private addAction(), which also registers them with the window;
 * tick, edit and delete are then moved from the window to the item rows. Nothing here follows the
 * session by itself: update() has to be called after a change in the session or the rows for the
 * enabled states to be right.
 */
#include "gui/window_menus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "gui/english_plurals.h"
#include "gui/hint_list_view.h"
#include "gui/items_tab.h"
#include "gui/settings.h"
#include "gui/updating_entry.h"
#include "session/list_session.h"

namespace cartly {

WindowMenus::WindowMenus(QMainWindow* window, ItemsTab* itemsTab) : window_(window) {
  installEnglishPlurals();
  QMenu* menu = window->menuBar()->addMenu(tr("&Cartly"));
  workOffline = menu->addAction(tr("Work offline"));
  workOffline->setObjectName(QStringLiteral("workOffline"));
  workOffline->setCheckable(true);
  workOffline->setToolTip(
      tr("Keep every change on this computer and send nothing until this "
         "is switched off again"));
  syncNow = addAction(menu, tr("Sync now"), "syncNow",
                      {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
  serverSettings = addAction(menu, tr("Server settings…"), "serverSettings",
                             {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
  serverSettings->setMenuRole(QAction::PreferencesRole);
  livePoll = menu->addAction(tr("Live updates"));
  livePoll->setObjectName(QStringLiteral("livePoll"));
  livePoll->setCheckable(true);
  livePoll->setToolTip(tr("Show other people's changes within a few seconds"));
  // A setting that can't be read leaves it on.
  Settings settings;
  // Set before toggled is connected, so loading the setting doesn't write it straight back.
  livePoll->setChecked(settings.boolean(kLivePoll, true).value_or(true));
  QObject::connect(livePoll, &QAction::toggled, livePoll, [](bool on) {
    Settings stored;
    (void)stored.setBoolean(kLivePoll, on);
  });
  about = addAction(menu, tr("About"), "about", {});
  about->setMenuRole(QAction::AboutRole);
  menu->addSeparator();
  quit = addAction(menu, tr("Quit"), "quit", {QKeySequence(Qt::CTRL | Qt::Key_Q)});
  quit->setMenuRole(QAction::QuitRole);

  QMenu* edit = window->menuBar()->addMenu(tr("&Edit"));
  newItem = addAction(edit, tr("New item"), "newItem", {QKeySequence(Qt::CTRL | Qt::Key_N)});
  newDetailedItem = addAction(edit, tr("New item with details…"), "newDetailedItem",
                              {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N)});
  newList =
      addAction(edit, tr("New list"), "newList", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)});
  edit->addSeparator();
  tickItem = addAction(edit, tr("Tick or untick item"), "tickItem", {QKeySequence(Qt::Key_Space)});
  editItem = addAction(edit, tr("Edit item"), "editItem", {QKeySequence(Qt::Key_F2)});
  deleteItem =
      addAction(edit, tr("Delete item"), "deleteItem", {QKeySequence(QKeySequence::Delete)});
  // addAction() has just put these on the window, where Space or Delete would be taken from
  // whatever has the focus. Taken off it, added to the rows and limited to Qt::WidgetShortcut,
  // they answer only in a widget that holds them and has the focus.
  for (QAction* action : {tickItem, editItem, deleteItem}) {
    window->removeAction(action);
    itemsTab->items->addAction(action);
    action->setShortcutContext(Qt::WidgetShortcut);
  }
  itemsTab->addItem->addAction(editItem);
  deleteCompleted = addAction(edit, tr("Delete completed"), "deleteCompleted",
                              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)});
  undo = addAction(edit, tr("Undo"), "undo", {QKeySequence(QKeySequence::Undo)});
  // Ctrl+Shift+Z wherever the platform's own redo keys are others.
  QList<QKeySequence> redoKeys{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)};
  // Platform bindings of Ctrl+Y and Ctrl+Shift+Z give two keys here, not three. Ctrl+Shift+Z stays
  // first, and the menu shows the first.
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Redo)) {
    if (!redoKeys.contains(key)) redoKeys.push_back(key);
  }
  redo = addAction(edit, tr("Redo"), "redo", redoKeys);
  edit->addSeparator();
  find = addAction(edit, tr("Filter"), "find", {QKeySequence(QKeySequence::Find)});

  QMenu* view = window->menuBar()->addMenu(tr("&View"));
  showLists = addAction(view, tr("Lists"), "showLists", {QKeySequence(Qt::ALT | Qt::Key_1)});
  showItems = addAction(view, tr("Items"), "showItems", {QKeySequence(Qt::ALT | Qt::Key_2)});
  view->addSeparator();
  // The tab's own action, not a copy, so menu and tab share one state.
  view->addAction(itemsTab->groupBySection);
}

// `keys` may be empty, as for About, which then has no shortcut.
QAction* WindowMenus::addAction(QMenu* menu, const QString& text, const char* name,
                                const QList<QKeySequence>& keys) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcuts(keys);
  window_->addAction(action);
  return action;
}

// A disabled action's shortcut is dead as well, so with no rows F2 does nothing in the item entry
// either. With 3 items ticked, %n in the tooltip becomes 3; with none, the tooltip gives the
// reason the action is greyed.
void WindowMenus::update(const ListSession& session, bool itemRows) {
  const int done = session.completedCount();
  deleteCompleted->setEnabled(done > 0);
  deleteCompleted->setToolTip(done == 0 ? tr("No item is ticked")
                                        : tr("Remove the %n ticked item(s)", nullptr, done));
  undo->setEnabled(session.canUndo());
  redo->setEnabled(session.canRedo());
  newDetailedItem->setEnabled(session.canAddDetailedItem());
  editItem->setEnabled(itemRows);
  tickItem->setEnabled(itemRows);
  deleteItem->setEnabled(itemRows);
}

}  // namespace cartly
