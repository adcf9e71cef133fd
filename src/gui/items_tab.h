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
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QToolButton;

namespace cartly {

class HintListView;
class ItemRowDelegate;
class ItemsModel;
class UpdatingEntry;
struct List;

class ItemsTab : public QWidget {
  Q_OBJECT
 public:
  ItemsTab(ItemsModel* model, QWidget* parent = nullptr);

  // Folds or unfolds the Done section, and remembers it.
  void toggleDone();
  // Shows the list the tab is on, `name`, or that none is `chosen`; the
  // entry takes items while one is. The view's hint says how to fill an
  // empty list or that no item matches `filter`.
  void showList(bool chosen, const QString& name, bool editing, const QString& filter);
  // Edit mode: the entry holds `text` of the item at the model's `row`,
  // scrolled into view, and the line above says what is edited.
  void showEditing(int row, const QString& text);
  // Add mode again: the entry empty, its button enabled where `canAdd`.
  void showAdding(bool canAdd);
  // The model's row of the view's current row, or -1.
  int currentItem() const;
  // Puts the keyboard focus on the item rows: on the current row, or the
  // first enabled one when none is current. Does nothing while there is no
  // row.
  void focusRows();
  // Shows `list` brought up to date under the user's eyes: the current item
  // and the scroll position stay where they were, and `changedRows` are
  // shaded for a moment. `editRow` is the row being edited, if any.
  void showUpdatedList(const List& list, const std::vector<int>& changedRows,
                       std::optional<int> editRow);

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
