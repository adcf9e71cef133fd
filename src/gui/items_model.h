// The items of the shown list as a model for a virtual view. The model keeps
// its own copy of the list (the window hands it the session's list whenever
// that changes) and shows the items whose text holds the filter;
// viewRow/sourceRow translate between the view's rows and the list's. An
// item's tooltip is its whole text and recipe line, for a row that shows them
// cut short.
//
// A list without details (a 0.5 server's) is shown flat, in the list's
// order. A list with details (a current Mealie server's) shows its open items
// first, then a "Done (N)" header over its ticked ones, which the header
// folds away while the Done section is collapsed. With grouping on and at
// least one labelled item, the open items sit under a header per store
// section: unlabelled items first under "No Label" (where and as Mealie's
// own page shows them), then the list's label order, labels the order
// doesn't know last (in the order they first appear).
// Within a section items keep the list's order. Headers are view-only rows:
// sourceRow gives -1 for them, and they are never checkable; section headers
// are not even enabled, so keyboard navigation passes over them.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QTimer>
#include <vector>

#include "lists/lists.h"

namespace cartly {

class ItemsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    // The quantity to show beside the item's text (qlonglong); 1 shows none.
    QuantityRole = Qt::UserRole + 1,
    // True on the row being edited.
    EditingRole,
    // What the row is (RowKind, as int).
    KindRole,
    // An item's recipes as its second line, "for Pancakes, Waffles"; empty
    // for none.
    RecipesRole,
    // On the Done header: whether the section is expanded.
    ExpandedRole,
  };
  enum class RowKind { kItem, kSection, kDone };

  explicit ItemsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows `list`. Another list (by key) resets the view; the same list tells
  // the view only which rows changed, moved, came or went.
  void setList(List list);
  // Shows only the items whose text holds `text`, ignoring case; empty text
  // shows all.
  void setFilter(const QString& text);
  const QString& filter() const { return filter_; }
  // Whether the filter leaves item `sourceRow` of the list in view.
  bool matchesFilter(int sourceRow) const;
  // Shades the items at `sourceRows` (Qt::BackgroundRole) until `forMs`
  // has passed or the list is set again.
  void highlight(const std::vector<int>& sourceRows, int forMs);
  // Marks item `sourceRow` of the list as the one being edited; -1 marks none.
  void setEditingRow(int sourceRow);
  // Groups open items by store section (where the list has labelled items).
  void setGroupBySection(bool on);
  bool groupBySection() const { return groupBySection_; }
  // Folds the Done section away (its header stays).
  void setDoneCollapsed(bool collapsed);
  bool doneCollapsed() const { return doneCollapsed_; }

  // The list's row of view row `row`, or -1 (out of range, or a header).
  int sourceRow(int row) const;
  // The view's row of the list's row `sourceRow`, or -1 when not shown.
  int viewRow(int sourceRow) const;
  RowKind kind(int row) const;
  // The items of the list, filtered or not.
  int itemCount() const { return static_cast<int>(list_.items.size()); }
  const List& list() const { return list_; }
  // The quantity shown beside item `sourceRow` of the list (1 for none).
  qlonglong quantityShown(int sourceRow) const;
  // The items' texts, by list row.
  const std::vector<QString>& texts() const { return texts_; }
  // Whether the list can be grouped by store section: it has details and a
  // labelled item.
  bool hasSections() const { return hasSections_; }
  // Whether some shown row has a second line (rows then differ in height).
  bool hasRecipeLines() const { return recipeLines_; }

 signals:
  // hasSections() or hasRecipeLines() may have changed.
  void shapeChanged();
  // setList() put a list in place. `addedRow`: the list's row of the one
  // item it added to the same list shown before (everything else as it
  // was), or -1.
  void listShown(int addedRow);

 private:
  struct Row {
    RowKind kind = RowKind::kItem;
    int source = -1;  // the item's row in the list; -1 for a header
    QString header{};
    bool twoLines = false;  // an item with a recipe line
  };

  // The rows of the list as it is now shown; sets recipeLines_ and
  // hasSections_ on the way.
  std::vector<Row> buildRows();
  // Rebuilds the rows, resetting the view when their shape changed.
  void rebuild(bool forceReset);
  // What setList replaces.
  struct Data {
    List list;
    std::vector<QString> texts, recipes;
  };
  void swapData(Data& other);
  // Rebuilds the rows of the list shown before as `previous`, and tells the
  // view what changed: rows changed in place, one row moved, or the rows
  // between the first and the last change taken out and put in again.
  void update(Data previous);
  // Puts `rows` in place, and the view rows of the list's rows with them.
  void setRows(std::vector<Row> rows);

  List list_;
  std::vector<QString> texts_;    // the items' texts, converted once per list
  std::vector<QString> recipes_;  // the items' second lines, likewise
  std::vector<Row> rows_;         // what the view shows, in order
  std::vector<int> viewRows_;     // by list row: its view row, or -1
  QString filter_;
  int editingRow_ = -1;
  std::vector<bool> highlighted_;  // by list row; empty for none
  QTimer* highlightTimer_ = nullptr;
  bool groupBySection_ = true;
  bool doneCollapsed_ = false;
  bool hasSections_ = false;
  bool recipeLines_ = false;
};

}  // namespace cartly
