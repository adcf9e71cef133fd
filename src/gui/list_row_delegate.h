// Paints a Lists tab row as a flat, left-aligned button (the chosen list
// pressed in, in the selection colour; the keyboard focus as a bold frame) and
// reports a click on it, or Space or Enter on the focused row. Rows are view
// rows (see ListsModel). Only rows in sight are ever painted; no widget exists per row.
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
  // The row's button was tapped (or activated from the keyboard).
  void rowTapped(int row);
};

}  // namespace cartly
