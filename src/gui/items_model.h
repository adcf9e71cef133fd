// The items of the shown list as a flat model for a virtual view. The model
// keeps its own copy of the list (the window hands it the session's list
// whenever that changes) and shows the items whose text holds the filter;
// viewRow/sourceRow translate between the view's rows and the list's.
#pragma once

#include <QAbstractListModel>
#include <QString>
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
  };

  explicit ItemsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows `list`: a new row count resets the view, the same count only
  // repaints the rows in sight.
  void setList(List list);
  // Shows only the items whose text holds `text`, ignoring case; empty text
  // shows all.
  void setFilter(const QString& text);
  // Marks item `sourceRow` of the list as the one being edited; -1 marks none.
  void setEditingRow(int sourceRow);

  // The list's row of view row `row`, or -1.
  int sourceRow(int row) const;
  // The view's row of the list's row `sourceRow`, or -1 when filtered out.
  int viewRow(int sourceRow) const;
  // The items of the list, filtered or not.
  int itemCount() const { return static_cast<int>(list_.items.size()); }
  const List& list() const { return list_; }

 private:
  List list_;
  std::vector<QString> texts_;  // the items' texts, converted once per list
  std::vector<int> rows_;       // the list's rows in view order
  QString filter_;
  int editingRow_ = -1;
};

}  // namespace cartly
