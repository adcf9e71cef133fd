// Paints a row of the lists sidebar as a sidebar row, not a button: the
// list's name with its open-item count at the right (and a dot before it for
// a list the server hasn't seen yet), its first open items below in a quieter
// line, for lists of one name followed by when the server made it; the
// chosen list filled with the selection colour, the row under the pointer
// lightly shaded, the keyboard focus a frame. Reports a click on a row, or
// Space or Enter on the focused row. Rows are view rows (see ListsModel).
// Only rows in sight are ever painted; no widget exists per row.
#pragma once

#include <QStyledItemDelegate>

namespace cartly {

class ListRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 signals:
  // The row was tapped (or activated from the keyboard).
  void rowTapped(int row);
};

}  // namespace cartly
