#include "gui/item_row_delegate.h"

#include <algorithm>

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

ItemsModel::RowKind kindOf(const QModelIndex& index) {
  return static_cast<ItemsModel::RowKind>(index.data(ItemsModel::KindRole).toInt());
}

// The font of a second line: the row's, a step smaller.
QFont smallFont(const QFont& font) {
  QFont small = font;
  if (small.pointSizeF() > 0) {
    small.setPointSizeF(small.pointSizeF() * 0.85);
  } else {
    small.setPixelSize(std::max(1, small.pixelSize() * 85 / 100));
  }
  return small;
}

// The font of a header: bold small capitals, a step smaller.
QFont headerFont(const QFont& font) {
  QFont header = smallFont(font);
  header.setBold(true);
  header.setCapitalization(QFont::SmallCaps);
  header.setLetterSpacing(QFont::PercentageSpacing, 104);
  return header;
}

// A section header or the Done header: a heading, not an item.
void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                 bool done) {
  QStyle* style = styleOf(option);
  const QWidget* widget = option.widget;
  const QPalette::ColorGroup group =
      option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
  if (done) {
    QStyleOptionViewItem panel = option;
    panel.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
  }
  const QColor text = option.palette.color(group, QPalette::Text);
  const QColor muted = blend(text, option.palette.color(group, QPalette::Base), 0.35);
  const QColor rule = blend(text, option.palette.color(group, QPalette::Base), 0.82);
  const QFont font = headerFont(option.font);
  const QFontMetrics metrics(font);
  QRect area = option.rect.adjusted(8, 0, -8, 0);
  painter->save();
  if (done) {
    // The disclosure arrow where item rows have their box.
    const int size = metrics.height();
    QStyleOption arrow;
    arrow.QStyleOption::operator=(option);
    arrow.rect = QRect(area.left(), area.center().y() - size / 2 + 1, size, size);
    arrow.palette.setColor(QPalette::ButtonText, muted);
    arrow.palette.setColor(QPalette::WindowText, muted);
    arrow.palette.setColor(QPalette::Text, muted);
    arrow.state = QStyle::State_Enabled;
    const bool expanded = index.data(ItemsModel::ExpandedRole).toBool();
    style->drawPrimitive(expanded ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                         &arrow, painter, widget);
    area.setLeft(area.left() + size + 6);
  }
  painter->setFont(font);
  painter->setPen(muted);
  // Section names sit low in their row, over a hairline, as headings do.
  QRect textRect = area.adjusted(0, 0, 0, done ? 0 : -4);
  const Qt::Alignment align = Qt::AlignLeft | (done ? Qt::AlignVCenter : Qt::AlignBottom);
  painter->drawText(textRect, align,
                    metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                       textRect.width()));
  if (!done) {
    painter->setPen(rule);
    painter->drawLine(area.left(), option.rect.bottom() - 1, area.right(), option.rect.bottom() - 1);
  }
  painter->restore();
  if (done && (option.state & QStyle::State_HasFocus)) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = option.rect.adjusted(1, 1, -1, -1);
    focus.backgroundColor = option.palette.color(group, QPalette::Base);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

}  // namespace

QString ItemRowDelegate::quantityText(qlonglong quantity) {
  return quantity == 1 ? QString() : QStringLiteral("× %1").arg(quantity);
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  if (const auto kind = kindOf(index); kind != ItemsModel::RowKind::kItem) {
    paintHeader(painter, option, index, kind == ItemsModel::RowKind::kDone);
    return;
  }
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

  const QString recipes = index.data(ItemsModel::RecipesRole).toString();
  const QFont small = smallFont(option.font);
  // A row with a second line keeps its box and text in its top part.
  QStyleOptionViewItem top = option;
  if (!recipes.isEmpty()) top.rect.setBottom(option.rect.bottom() - QFontMetrics(small).height());
  QStyleOptionButton box = checkBoxOption(top, index);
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
  if (!recipes.isEmpty()) {
    QRect line = textRect;
    line.setTop(box.rect.bottom() - 2);
    line.setBottom(option.rect.bottom() - 4);
    painter->setFont(small);
    painter->setPen(faded);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(small).elidedText(recipes, Qt::ElideRight, line.width()));
  }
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
  // Rows without a second line all have the same height, which keeps the
  // view's layout constant time for any number of rows (the view is told
  // so while no row has one). The size depends only on the font and the
  // style, so it is worked out once for them: a view that lays out rows of
  // differing heights asks for every row's.
  const QStyle* style = styleOf(option);
  if (sizes_.style != style || sizes_.font != option.font) {
    QStyleOptionButton box = checkBoxOption(option, index);
    const QSize text(option.fontMetrics.averageCharWidth() * 12, option.fontMetrics.height());
    sizes_.row = style->sizeFromContents(QStyle::CT_CheckBox, &box, text, option.widget) +
                 QSize(8, 10);
    sizes_.secondLine = QFontMetrics(smallFont(option.font)).height();
    sizes_.style = style;
    sizes_.font = option.font;
  }
  QSize size = sizes_.row;
  if (!index.data(ItemsModel::RecipesRole).toString().isEmpty()) {
    size.setHeight(size.height() + sizes_.secondLine);
  }
  return size;
}

bool ItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                  const QModelIndex& index) {
  if (const auto kind = kindOf(index); kind != ItemsModel::RowKind::kItem) {
    // Headers take taps but tick nothing; the Done header's primary tap
    // folds or unfolds its section (its keys are the tab's, see ItemsTab).
    const bool mouse = event->type() == QEvent::MouseButtonPress ||
                       event->type() == QEvent::MouseButtonDblClick ||
                       event->type() == QEvent::MouseButtonRelease;
    if (kind == ItemsModel::RowKind::kDone && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      emit doneHeaderTapped(index.row());
    }
    return mouse;
  }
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
