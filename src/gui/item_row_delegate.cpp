#include "gui/item_row_delegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include "gui/items_model.h"

namespace cartly {

namespace {

QStyle* styleOf(const QStyleOptionViewItem& option) {
  return option.widget ? option.widget->style() : QApplication::style();
}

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
  return box;
}

// Halfway between `a` and `b`: the palette's own text colour faded towards
// its background, so a done item reads as done under any theme.
QColor blend(const QColor& a, const QColor& b, double weight) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - weight) + b.redF() * weight),
                          static_cast<float>(a.greenF() * (1 - weight) + b.greenF() * weight),
                          static_cast<float>(a.blueF() * (1 - weight) + b.blueF() * weight));
}

}  // namespace

QString ItemRowDelegate::quantityText(qlonglong quantity) {
  return quantity == 1 ? QString() : QStringLiteral("× %1").arg(quantity);
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyle* style = styleOf(option);
  const QWidget* widget = option.widget;
  const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  const bool editing = index.data(ItemsModel::EditingRole).toBool();

  // The row's background: the hover shade, and the selection colour on the
  // row being edited.
  QStyleOptionViewItem panel = option;
  panel.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
  if (editing) panel.state |= QStyle::State_Selected | QStyle::State_Active;
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

  QStyleOptionButton box = checkBoxOption(option, index);
  QStyleOptionButton indicator = box;
  indicator.rect = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, widget);
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, painter, widget);

  const QPalette::ColorGroup group =
      option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
  QColor ink = option.palette.color(group, editing ? QPalette::HighlightedText : QPalette::Text);
  const QColor faded = blend(ink, option.palette.color(group, QPalette::Base), 0.5);
  if (checked && !editing) ink = faded;

  QRect textRect = style->subElementRect(QStyle::SE_CheckBoxContents, &box, widget);
  textRect.setRight(box.rect.right());
  painter->save();
  const QString quantity = quantityText(index.data(ItemsModel::QuantityRole).toLongLong());
  if (!quantity.isEmpty()) {
    const int width = option.fontMetrics.horizontalAdvance(quantity) + 8;
    painter->setPen(editing ? ink : faded);
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, quantity);
    textRect.setRight(textRect.right() - width);
  }
  QFont font = option.font;
  font.setStrikeOut(checked);
  painter->setFont(font);
  painter->setPen(ink);
  // Long texts end in an ellipsis rather than running under the next row.
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(box.text, Qt::ElideRight, textRect.width()));
  painter->restore();

  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = option.rect.adjusted(1, 1, -1, -1);
    focus.backgroundColor = option.palette.color(group, QPalette::Base);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionButton box = checkBoxOption(option, index);
  // Every row has the same height, which keeps the view's layout constant
  // time for any number of rows.
  const QSize text(option.fontMetrics.averageCharWidth() * 12, option.fontMetrics.height());
  return styleOf(option)->sizeFromContents(QStyle::CT_CheckBox, &box, text, option.widget) +
         QSize(8, 10);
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
