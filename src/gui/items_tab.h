// The Items tab: the shown list's name across the top (where it is too long,
// cut short with an ellipsis and shown in full as its tooltip), a line that
// says which item is being edited with a button that deletes it (hidden in
// add mode), the item entry (an UpdatingEntry) and add button in a row, and
// the virtual view of the shown list's items below, with a hint while it has
// none.
//
// The tab also holds the view's two choices for current Mealie lists, kept
// in the settings for every list: "Group by store section" (an action, shown
// as a tool button beside the title while the list has store sections), and
// whether the Done section is collapsed (a tap on its header, or Space or
// Enter on it, turns it).
#pragma once

#include <QWidget>

class QAction;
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

  // Folds or unfolds the Done section, and remembers it.
  void toggleDone();

  QLabel* title = nullptr;
  // Shown while an item is edited: what is edited, and a button to delete it.
  QWidget* editBar = nullptr;
  QLabel* editHint = nullptr;
  QToolButton* deleteEdited = nullptr;
  UpdatingEntry* addItem = nullptr;
  QToolButton* addButton = nullptr;
  HintListView* items = nullptr;
  ItemRowDelegate* rows = nullptr;
  // Checkable; its button shows only while the list has store sections.
  QAction* groupBySection = nullptr;
  QToolButton* groupButton = nullptr;

 protected:
  // Space, Enter and Return on the Done header turn it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Fits the view to the model's rows: one height for all while no row has
  // a second line; the group button only where there are sections.
  void fitToShape();

  ItemsModel* model_ = nullptr;
};

}  // namespace cartly
