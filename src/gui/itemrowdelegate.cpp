/*
 * Draws a list row as the style's own check box and turns clicks and the space bar into tick
 * requests. Painting and measuring both start from checkBoxOption, so they work from the same
 * text, font and state. Input handling reads the check state from the index and emits a signal
 * carrying the state wanted next; nothing here writes to the model, so a row keeps its tick until
 * a receiver of the signal changes it.
 */
#include "gui/itemrowdelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace cartly {

namespace {

QStyle* styleOf(const QStyleOptionViewItem& option) {
  return option.widget ? option.widget->style() : QApplication::style();
}

// The 4 pixels taken off at either side are given back by the 8 that sizeHint adds to the width.
// An index without a check state reads as 0, which is Unchecked.
QStyleOptionButton checkBoxOption(const QStyleOptionViewItem& option, const QModelIndex& index) {
  QStyleOptionButton box;
  box.rect = option.rect.adjusted(4, 0, -4, 0);
  box.palette = option.palette;
  box.fontMetrics = option.fontMetrics;
  box.text = index.data(Qt::DisplayRole).toString();
  box.state = QStyle::State_Enabled;
  box.state |=
      index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
  if (option.state & QStyle::State_MouseOver) box.state |= QStyle::State_MouseOver;
  if (option.state & QStyle::State_HasFocus) box.state |= QStyle::State_HasFocus;
  return box;
}

}  // namespace

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyleOptionButton box = checkBoxOption(option, index);
  QStyle* style = styleOf(option);
  // Long texts end in an ellipsis rather than running under the next row.
  const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, &box, option.widget) +
                        style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &box, option.widget);
  // With a row 200 wide, box.rect is 192; if indicator and spacing take 26, the text gets 192 - 26
  // - 4 = 162. The lower bound of 0 keeps a very narrow row from asking for a negative width.
  box.text = option.fontMetrics.elidedText(box.text, Qt::ElideRight,
                                           std::max(0, box.rect.width() - indicator - 4));
  style->drawControl(QStyle::CE_CheckBox, &box, painter, option.widget);
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionButton box = checkBoxOption(option, index);
  // Every row has the same height, which keeps the view's layout constant
  // time for any number of rows.
  const QSize text(option.fontMetrics.averageCharWidth() * 12, option.fontMetrics.height());
  return styleOf(option)->sizeFromContents(QStyle::CT_CheckBox, &box, text, option.widget) +
         QSize(8, 6);
}

bool ItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                  const QModelIndex& index) {
  const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) {
        if (event->type() == QEvent::MouseButtonPress) emit tappedSecondary(index.row());
        return true;
      }
      // The tick changes on release, as on a check box; a double click is a
      // press and release each time, so it ticks and unticks.
      return mouse->button() == Qt::LeftButton;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) return true;
      if (mouse->button() != Qt::LeftButton) return false;
      // The new state is worked out from the index at the time of the event, so a second release
      // toggles back only if the first signal has updated the model by then.
      emit tickChanged(index.row(), !checked);
      return true;
    }
    case QEvent::KeyPress: {
      if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) return false;
      emit tickChanged(index.row(), !checked);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace cartly
