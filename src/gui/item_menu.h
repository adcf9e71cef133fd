// The context menu of one item of the shown list: tick or untick, edit,
// delete, and the store section of a current Mealie item. The list may
// change while the menu is open (a synchronisation comes in): each action
// finds its item again and does nothing once it is gone. The menu acts on
// the session directly, deletes itself once closed, and lives on the UI
// thread.
#pragma once

#include <QMenu>

#include "lists/lists.h"

namespace cartly {

class ListSession;

class ItemMenu : public QMenu {
  Q_OBJECT
 public:
  // The menu of the item at `row` of the session's shown list, which must
  // exist. `session` outlives the menu.
  ItemMenu(ListSession& session, int row, QWidget* parent);

 private:
  // An action that runs `run` with the item's row as it is then.
  QAction* addItemAction(QMenu* to, const QString& text, const QKeySequence& key, const char* name,
                         std::function<void(int)> run);
  // The store sections: the server's, and those other items of the list are
  // in; nothing where there are none.
  void addSections();
  // Item `item_` of the shown list: at `row_`, or wherever the list has moved
  // it since; -1 once it is gone.
  int findItem() const;

  ListSession& session_;
  const int row_;
  const Item item_;  // as it was when the menu opened
};

}  // namespace cartly
