// The Items tab: the item entry (an UpdatingEntry) and add button in a row
// across the top, and the virtual view of the shown list's items below.
#pragma once

#include <QWidget>

class QListView;
class QToolButton;

namespace cartly {

class ItemRowDelegate;
class ItemsModel;
class UpdatingEntry;

class ItemsTab : public QWidget {
  Q_OBJECT
 public:
  ItemsTab(ItemsModel* model, QWidget* parent = nullptr);

  UpdatingEntry* addItem = nullptr;
  QToolButton* addButton = nullptr;
  QListView* items = nullptr;
  ItemRowDelegate* rows = nullptr;
};

}  // namespace cartly
