// Paints an Items tab row as a check box with the item's text (struck
// through and faded once ticked, in the palette's own colours), its quantity
// at the right when it is not 1, the row being edited in the selection colour
// and the keyboard focus as a frame. Gives the row the editable check box's
// gestures: a primary tap ticks or unticks, a secondary tap (right click)
// asks to edit. An item's recipes show as a small faded second line. Header
// rows (see ItemsModel) are painted as headings: a store section's name in
// bold small capitals over a hairline, the Done header with a disclosure
// arrow that a primary tap turns. Rows are view rows (see ItemsModel). Only
// rows in sight are painted; no widget exists per row.
#pragma once

#include <QFont>
#include <QSize>
#include <QStyledItemDelegate>

namespace cartly {

class ItemRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // What is drawn beside the text for `quantity`: nothing for 1.
  static QString quantityText(qlonglong quantity);

 signals:
  // The row's box changed to `checked` by a primary tap or the space bar.
  void tickChanged(int row, bool checked);
  // A secondary tap on the row.
  void tappedSecondary(int row);
  // A primary tap on the Done header.
  void doneHeaderTapped(int row);

 private:
  // The row sizes for the font and style they were worked out for.
  struct Sizes {
    const QStyle* style = nullptr;
    QFont font{};
    QSize row{};
    int secondLine = 0;  // the height a recipe line adds
  };
  mutable Sizes sizes_;
};

}  // namespace cartly
