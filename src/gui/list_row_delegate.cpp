/*
 * Draws one sidebar row from the model's roles and turns clicks and keys on it into rowTapped.
 * paint works from the outside in: the fill, then the count and dot taken from the right of the
 * top line, then the name in what is left, the second line and the focus frame. sizeHint reserves
 * the height that paint divides up, so the margins in the two must change together.
 */
#include "gui/list_row_delegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "gui/lists_model.h"

namespace cartly {

namespace {

constexpr int kPadding = 8;  // around the text, inside the row
constexpr int kInset = 4;    // between the row's fill and the view's edges

// `role` of `palette` faded towards the background, for the quieter texts.
QColor quiet(const QPalette& palette, QPalette::ColorRole role) {
  // Only the alpha changes, so the text blends with whatever fill lies under it, selected or not.
  QColor shade = palette.color(role);
  shade.setAlphaF(0.65);
  return shade;
}

}  // namespace

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const bool selected = index.data(ListsModel::SelectedRole).toBool();
  const QRect fill = option.rect.adjusted(kInset, 1, -kInset, -1);
  // The view uses the same painter for other rows, so pen, brush, font and hints are put back at
  // the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  if (selected) {
    painter->setBrush(option.palette.brush(QPalette::Highlight));
    painter->drawRoundedRect(QRectF(fill), 4, 4);
  } else if (option.state & QStyle::State_MouseOver) {
    QColor hover = option.palette.color(QPalette::Highlight);
    hover.setAlphaF(0.12);
    painter->setBrush(hover);
    painter->drawRoundedRect(QRectF(fill), 4, 4);
  }
  const QPalette::ColorRole ink = selected ? QPalette::HighlightedText : QPalette::Text;
  const QRect text = fill.adjusted(kPadding, 3, -kPadding, -3);
  const QFontMetrics plain(option.font);
  const int line = plain.height();
  const QRect top(text.left(), text.top(), text.width(), line);
  // QRect's bottom is its last pixel row, hence the + 1: with a last row of 40 and a line of 16
  // this starts at 25 and ends exactly at 40.
  const QRect bottom(text.left(), text.bottom() - line + 1, text.width(), line);

  // The count, and the dot of a list not sent yet, at the right of the name.
  const qulonglong open = index.data(ListsModel::CountRole).toULongLong();
  const QString count = open == 0 ? QString() : QString::number(open);
  // The right edge still free for the name; each mark drawn below moves it left by its own width
  // and a gap.
  int right = top.right();
  if (!count.isEmpty()) {
    const int width = plain.horizontalAdvance(count);
    painter->setPen(selected ? option.palette.color(ink) : quiet(option.palette, ink));
    painter->setFont(option.font);
    // With right at 199 and a width of 14 the count fills 186 to 199, and with a 7 pixel average
    // character the next mark ends at 178.
    painter->drawText(QRect(right - width + 1, top.top(), width, line),
                      Qt::AlignRight | Qt::AlignVCenter, count);
    right -= width + plain.averageCharWidth();
  }
  if (index.data(ListsModel::UnsentRole).toBool()) {
    // A third of the line height, but at least 4 pixels: a line of 16 gives 5, a line of 10 gives
    // 4.
    const int dot = std::max(4, line / 3);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Link));
    painter->drawEllipse(QRect(right - dot + 1, top.center().y() - dot / 2, dot, dot));
    right -= dot + plain.averageCharWidth();
  }

  QFont nameFont = option.font;
  nameFont.setBold(selected);
  painter->setFont(nameFont);
  painter->setPen(option.palette.color(ink));
  // In a very narrow pane the marks can use up the whole line; the width then stops at zero
  // instead of going negative.
  const QRect nameRect(top.left(), top.top(), std::max(0, right - top.left()), line);
  // Measured with the name's own font, since bold text is wider and would be cut off if elided by
  // the plain metrics.
  painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                      Qt::ElideRight, nameRect.width()));

  // The first items; for a list that shares its name, when it was made.
  painter->setFont(option.font);
  painter->setPen(quiet(option.palette, ink));
  QString second = index.data(ListsModel::PreviewRole).toString();
  if (const QString detail = index.data(ListsModel::DetailRole).toString(); !detail.isEmpty()) {
    // The detail takes at most half the line, so the preview keeps room: on a line of 200 pixels a
    // detail of 130 is elided to 100.
    const int width = std::min(plain.horizontalAdvance(detail), bottom.width() / 2);
    painter->drawText(QRect(bottom.right() - width + 1, bottom.top(), width, line),
                      Qt::AlignRight | Qt::AlignVCenter,
                      plain.elidedText(detail, Qt::ElideRight, width));
    QRect rest = bottom;
    rest.setRight(bottom.right() - width - plain.averageCharWidth() * 2);
    painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                      plain.elidedText(second, Qt::ElideRight, rest.width()));
  } else {
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                      plain.elidedText(second, Qt::ElideRight, bottom.width()));
  }

  if (option.state & QStyle::State_HasFocus) {
    // A frame that reads at a glance, where the style's dotted one hardly
    // shows: the selection colour, or its text colour on the chosen list.
    QPen pen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight));
    pen.setWidth(2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // Moved in by one pixel, so that the 2 pixel pen stays inside the fill's edge.
    painter->drawRoundedRect(QRectF(fill).adjusted(1, 1, -1, -1), 4, 4);
  }
  painter->restore();
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const QFontMetrics& metrics = option.fontMetrics;
  // Two lines, 3 pixels above and below the text, 1 above and below the fill, and 6 between the
  // lines. With a height of 16 that is 46: paint's fill is 44, its text area 38, and 38 - 32
  // leaves the gap of 6.
  return {metrics.averageCharWidth() * 16, 2 * metrics.height() + 2 * 3 + 2 + 6};
}

bool ListRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                  const QModelIndex& index) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // False leaves the event to the view's own handling; true marks it as dealt with.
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
