#include "gui/list_row_delegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "gui/lists_model.h"

namespace cartly {

namespace {
QStyle* styleOf(const QStyleOptionViewItem& option) {
  return option.widget ? option.widget->style() : QApplication::style();
}
}  // namespace

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyle* style = styleOf(option);
  const bool selected = index.data(ListsModel::SelectedRole).toBool();
  QStyleOptionButton button;
  button.rect = option.rect.adjusted(2, 1, -2, -1);
  button.palette = option.palette;
  button.fontMetrics = option.fontMetrics;
  button.state = QStyle::State_Enabled | QStyle::State_Raised;
  if (option.state & QStyle::State_MouseOver) button.state |= QStyle::State_MouseOver;
  QPalette::ColorRole ink = QPalette::ButtonText;
  if (selected) {
    // The chosen list: pressed in and filled with the selection colour.
    button.state = QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_On;
    style->drawControl(QStyle::CE_PushButtonBevel, &button, painter, option.widget);
    painter->fillRect(button.rect.adjusted(1, 1, -1, -1),
                      option.palette.brush(QPalette::Highlight));
    ink = QPalette::HighlightedText;
  } else {
    style->drawControl(QStyle::CE_PushButtonBevel, &button, painter, option.widget);
  }

  const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &button, option.widget) + 4;
  const QRect textRect = button.rect.adjusted(margin, 0, -margin, 0);
  QFont font = option.font;
  font.setBold(selected);
  painter->save();
  painter->setFont(font);
  QRect nameRect = textRect;
  // A list that shares its name shows what tells it apart at the right, in
  // the normal weight and a quieter colour.
  if (const QString detail = index.data(ListsModel::DetailRole).toString(); !detail.isEmpty()) {
    const QFontMetrics plain(option.font);
    const int width = std::min(plain.horizontalAdvance(detail), textRect.width() / 2);
    const QRect detailRect(textRect.right() - width + 1, textRect.top(), width, textRect.height());
    painter->setFont(option.font);
    QPalette quiet = option.palette;
    QColor shade = quiet.color(ink);
    shade.setAlphaF(0.65);
    quiet.setColor(ink, shade);
    style->drawItemText(painter, detailRect, Qt::AlignRight | Qt::AlignVCenter, quiet, true,
                        plain.elidedText(detail, Qt::ElideRight, width), ink);
    nameRect.setRight(detailRect.left() - plain.averageCharWidth() * 2);
  }
  painter->setFont(font);
  const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                     Qt::ElideRight, nameRect.width());
  style->drawItemText(painter, nameRect, Qt::AlignLeft | Qt::AlignVCenter, option.palette, true,
                      text, ink);
  painter->restore();

  if (option.state & QStyle::State_HasFocus) {
    // A frame that reads at a glance, where the style's dotted one hardly
    // shows: the selection colour, or its text colour on the chosen list.
    painter->save();
    QPen pen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight));
    pen.setWidth(2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(button.rect).adjusted(2, 2, -2, -2));
    painter->restore();
  }
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  QStyleOptionButton button;
  button.fontMetrics = option.fontMetrics;
  const QSize text(option.fontMetrics.averageCharWidth() * 12, option.fontMetrics.height());
  return styleOf(option)->sizeFromContents(QStyle::CT_PushButton, &button, text, option.widget) +
         QSize(4, 2);
}

bool ListRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                  const QModelIndex& index) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      emit rowTapped(index.row());
      return true;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
      emit rowTapped(index.row());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace cartly
