// Paints an Items tab row as a check box with the item's text (struck
// through and faded once ticked, in the palette's own colours), its quantity
// at the right when it is not 1, the row being edited in the selection colour
// and the view's current row in a tint of it, framed while the view has the
// keyboard focus. A text too long for one line wraps onto the next ones (at
// word boundaries where it can), and the row grows to hold it. Gives the row
// its gestures: a primary tap on the box ticks
// or unticks, a primary tap elsewhere only makes the row current (the view
// does that), a double tap on the text asks to edit it. An item's recipes
// show as a small faded second line; a text cut short shows in full as a
// tooltip. Header rows (see ItemsModel) are painted as headings: a store
// section's name in bold small capitals over a hairline, the Done header with
// a disclosure arrow that a primary tap turns. Rows are view rows (see
// ItemsModel). Only rows in sight are painted; no widget exists per row.
#pragma once

#include <QFont>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QSize>
#include <QStyledItemDelegate>
#include <vector>

namespace cartly {

class ItemsModel;

class ItemRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Shows the row's ToolTipRole only where its text or recipe line is cut
  // short.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // What is drawn beside the text for `quantity`: nothing for 1.
  static QString quantityText(qlonglong quantity);

  // Whether some item of `model` takes more than one line in `view`'s
  // width. Measures each text by its characters' advances (cached per
  // character), so that a list of thousands is answered in a moment.
  bool wrapsAny(const ItemsModel& model, const QAbstractItemView* view) const;

 signals:
  // The row's box changed to `checked` by a primary tap on it or the space
  // bar.
  void tickChanged(int row, bool checked);
  // A double tap on the row's text.
  void editRequested(int row);
  // A primary tap on the Done header.
  void doneHeaderTapped(int row);

 private:
  // The row sizes for the font and style they were worked out for.
  struct Sizes {
    const QStyle* style = nullptr;
    QFont font{};
    QSize row{};
    int secondLine = 0;  // the height a recipe line adds
    int textInset = 0;   // a row's width less its text's (without a quantity)
    // Each UTF-16 unit's advance in the font; -1 until asked.
    std::vector<short> advances{};
  };
  // Works the sizes out for `option`'s font and style, once for each.
  void fitSizes(const QStyleOptionViewItem& option) const;
  // The text's width on one line, give or take kerning: the sum of its
  // characters' advances.
  int estimatedWidth(const QString& text, const QFontMetrics& metrics) const;
  // The width an item's text has in a row `rowWidth` wide.
  int textWidth(int rowWidth, qlonglong quantity, const QFontMetrics& metrics) const;
  mutable Sizes sizes_;
  // The row whose box the primary button went down on; a release ticks only
  // there.
  QPersistentModelIndex pressedBox_;
  // When and where the last click ticked a row (a second tap there ticks
  // nothing).
  quint64 lastTickTime_ = 0;          // the event's timestamp
  QPersistentModelIndex lastTicked_;  // the row it ticked, wherever it went
  QPoint lastTickAt_;
};

}  // namespace cartly
