// The Items tab: the shown list's name across the top, a line that says
// which item is being edited with a button that deletes it (hidden in add
// mode), the item entry (an
// UpdatingEntry) and add button in a row, and the virtual view of the shown
// list's items below, with a hint while it has none.
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace cartly {

class HintListView;
class ItemRowDelegate;
class ItemsModel;
class UpdatingEntry;

class ItemsTab : public QWidget {
  Q_OBJECT
 public:
  ItemsTab(ItemsModel* model, QWidget* parent = nullptr);

  QLabel* title = nullptr;
  // Shown while an item is edited: what is edited, and a button to delete it.
  QWidget* editBar = nullptr;
  QLabel* editHint = nullptr;
  QToolButton* deleteEdited = nullptr;
  UpdatingEntry* addItem = nullptr;
  QToolButton* addButton = nullptr;
  HintListView* items = nullptr;
  ItemRowDelegate* rows = nullptr;
};

}  // namespace cartly
