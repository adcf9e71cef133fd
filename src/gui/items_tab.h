// The Items tab: the shown list's name across the top (where it is too long,
// cut short with an ellipsis and shown in full as its tooltip), a line that
// says which item is being edited with a button that deletes it (hidden in
// add mode), the item entry (an UpdatingEntry) and add button in a row, and
// the virtual view of the shown list's items below, with a hint while it has
// none.
//
// An item the user adds (or brings back with undo) becomes the current row
// and is scrolled into sight, under its section's heading; where the filter
// hides it, a line under the entry says so, with a button that shows all
// (the window clears the filter). Long items wrap: rows keep one height
// while every text fits the width on one line, and differ only then.
// Ctrl+Z and Ctrl+Shift+Z in the empty item entry are the list's undo and
// redo (the window's actions); with text in it they edit the text.
//
// The tab also holds the view's two choices for current Mealie lists, kept
// in the settings for every list: "Group by store section" (an action, shown
// as a tool button beside the title while the list has store sections), and
// whether the Done section is collapsed (a tap on its header, or Space or
// Enter on it, turns it).
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "lists/lists.h"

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
  // Shown while items added under the filter are hidden by it.
  QWidget* filterNote = nullptr;
  QLabel* filterNoteText = nullptr;
  QToolButton* showAllItems = nullptr;
  // Checkable; its button shows only while the list has store sections.
  QAction* groupBySection = nullptr;
  QToolButton* groupButton = nullptr;

 protected:
  // Space, Enter and Return on the Done header turn it; the undo keys in
  // the empty entry go to the window; a new width fits the rows again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Fits the view to the model's rows: one height for all while no row has
  // a second line and no text wraps; the group button only where there are
  // sections. `textsChanged`: the model shows a list anew.
  void fitToShape(bool textsChanged);
  // The model shows a list; `addedRow` is the item the user just added, or
  // -1.
  void listShown(int addedRow);
  // Makes view row `row` current and scrolls it into sight.
  void showRow(int row);
  void hideFilterNote();

  ItemsModel* model_ = nullptr;
  // Set while a list brought up to date from the server is put in place:
  // an item someone else added is not made current.
  bool updating_ = false;
  // The items added that the filter hides, the filter and the list (its
  // key) they were added under, and the last of them (made current once
  // the filter shows it).
  int hiddenCount_ = 0;
  QString hiddenUnder_;
  std::string hiddenIn_;
  std::optional<Item> lastHidden_;
};

}  // namespace cartly
