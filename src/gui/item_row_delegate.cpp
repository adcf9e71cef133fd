#include "gui/item_row_delegate.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTextLayout>
#include <QToolTip>
#include <cmath>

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

bool isCurrent(const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  return view != nullptr && view->currentIndex() == index;
}

QPalette::ColorGroup groupOf(const QStyleOptionViewItem& option) {
  return option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
}

// The view's current row, the one the item keys act on: a tint of the
// selection colour, stronger while the view has the keyboard focus.
void paintCurrentTint(QPainter* painter, const QStyleOptionViewItem& option) {
  const QPalette::ColorGroup group = groupOf(option);
  const bool focused = option.state & QStyle::State_HasFocus;
  painter->fillRect(option.rect,
                    blend(option.palette.color(group, QPalette::Base),
                          option.palette.color(group, QPalette::Highlight), focused ? 0.3 : 0.15));
}

// The keyboard focus: a frame of the selection colour (of its text colour on
// a row filled with it) that reads at a glance, where the style's own dotted
// one hardly shows.
void paintFocusFrame(QPainter* painter, const QStyleOptionViewItem& option, bool onHighlight) {
  const QPalette::ColorGroup group = groupOf(option);
  painter->save();
  QPen pen(
      option.palette.color(group, onHighlight ? QPalette::HighlightedText : QPalette::Highlight));
  pen.setWidth(2);
  pen.setJoinStyle(Qt::MiterJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRectF(option.rect).adjusted(2, 2, -2, -2));
  painter->restore();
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
    if (isCurrent(option, index)) paintCurrentTint(painter, option);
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
  painter->drawText(
      textRect, align,
      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
  if (!done) {
    painter->setPen(rule);
    painter->drawLine(area.left(), option.rect.bottom() - 1, area.right(),
                      option.rect.bottom() - 1);
  }
  painter->restore();
  if (done && (option.state & QStyle::State_HasFocus)) paintFocusFrame(painter, option, false);
}

// Where the parts of an item row go.
struct ItemLayout {
  QStyleOptionButton box;  // the check box beside the first line
  QRect indicator;         // the box itself
  QRect hitBox;            // where a tap ticks: the box with the margin around it
  QRect text;              // the item's text, all its lines
  int firstLine = 0;       // the top of the text's first line
  QRect quantityArea;      // the first line and the quantity right-aligned in it
  QString quantity;        // empty for none
  QRect recipes;           // the second line; empty without one
  QString recipeText;
  QFont font;   // the text's (struck out once ticked)
  QFont small;  // the second line's
};

// `lineRow`: the height of a row of one line without a recipe line.
ItemLayout layoutItem(const QStyleOptionViewItem& option, const QModelIndex& index, int lineRow) {
  QStyle* style = styleOf(option);
  const QWidget* widget = option.widget;
  ItemLayout l;
  l.recipeText = index.data(ItemsModel::RecipesRole).toString();
  l.small = smallFont(option.font);
  const int recipeHeight = l.recipeText.isEmpty() ? 0 : QFontMetrics(l.small).height();
  // The box and the first line of text keep to the row's top part.
  QStyleOptionViewItem top = option;
  top.rect.setBottom(option.rect.bottom() - recipeHeight);
  if (lineRow > 0 && top.rect.height() > lineRow) top.rect.setHeight(lineRow);
  l.box = checkBoxOption(top, index);
  QStyleOptionButton indicator = l.box;
  l.indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &indicator, widget);
  l.hitBox = QRect(QPoint(option.rect.left(), top.rect.top()),
                   QPoint(l.indicator.right() + 4, top.rect.bottom()));
  l.text = style->subElementRect(QStyle::SE_CheckBoxContents, &l.box, widget);
  l.text.setRight(l.box.rect.right());
  const QFontMetrics metrics(option.font);
  l.firstLine = l.text.center().y() - metrics.height() / 2;
  l.quantityArea = QRect(l.text.left(), l.firstLine, l.text.width(), metrics.height());
  l.quantity = ItemRowDelegate::quantityText(index.data(ItemsModel::QuantityRole).toLongLong());
  if (!l.quantity.isEmpty()) {
    l.text.setRight(l.text.right() - option.fontMetrics.horizontalAdvance(l.quantity) - 8);
  }
  // Further lines run down to the recipe line, or the row's foot.
  l.text.setBottom(std::max(
      l.text.bottom(), option.rect.bottom() - recipeHeight - (l.firstLine - option.rect.top())));
  l.font = option.font;
  l.font.setStrikeOut(index.data(Qt::CheckStateRole).toInt() == Qt::Checked);
  if (!l.recipeText.isEmpty()) {
    l.recipes = l.text;
    l.recipes.setTop(option.rect.bottom() - recipeHeight - 2);
    l.recipes.setBottom(option.rect.bottom() - 4);
  }
  return l;
}

// Lays `text` out in lines of `width`, at word boundaries where it can and
// anywhere in a word longer than a line; gives the layout's height.
int layOut(QTextLayout& layout, int width) {
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(wrap);
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 1));
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(height));
}

// The height `text` takes in `font` wrapped to `width`.
int wrappedHeight(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  return layOut(layout, width);
}

bool cutShort(const QString& text, const QFont& font, int width) {
  return QFontMetrics(font).horizontalAdvance(text) > width;
}

}  // namespace

QString ItemRowDelegate::quantityText(qlonglong quantity) {
  return quantity == 1 ? QString() : tr("× %1").arg(quantity);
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

  // A row that another person just changed is shaded for a moment.
  if (const QVariant shade = index.data(Qt::BackgroundRole); !editing && shade.isValid()) {
    painter->fillRect(option.rect, shade.value<QBrush>());
  }
  // The row's background: the hover shade, the current row's tint, and the
  // selection colour on the row being edited.
  QStyleOptionViewItem panel = option;
  panel.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
  if (editing) panel.state |= QStyle::State_Selected | QStyle::State_Active;
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
  if (!editing && isCurrent(option, index)) paintCurrentTint(painter, option);

  fitSizes(option);
  const ItemLayout l = layoutItem(option, index, sizes_.row.height());
  QStyleOptionButton indicator = l.box;
  indicator.rect = l.indicator;
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, painter, widget);

  const QPalette::ColorGroup group = groupOf(option);
  QColor ink = option.palette.color(group, editing ? QPalette::HighlightedText : QPalette::Text);
  const QColor faded = blend(ink, option.palette.color(group, QPalette::Base), 0.5);
  if (checked && !editing) ink = faded;

  painter->save();
  if (!l.quantity.isEmpty()) {
    painter->setPen(editing ? ink : faded);
    painter->drawText(l.quantityArea, Qt::AlignRight | Qt::AlignVCenter, l.quantity);
  }
  painter->setFont(l.font);
  painter->setPen(ink);
  const QFontMetrics metrics(l.font);
  if (estimatedWidth(l.box.text, metrics) <= l.text.width()) {
    painter->drawText(QRect(l.text.left(), l.firstLine, l.text.width(), metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, l.box.text);
  } else {
    // A long text wraps within the lines its row was given.
    QTextLayout layout(l.box.text, l.font);
    layOut(layout, l.text.width());
    painter->setClipRect(l.text.adjusted(0, 0, 0, 2), Qt::IntersectClip);
    layout.draw(painter, QPointF(l.text.left(), l.firstLine));
    painter->setClipping(false);
  }
  if (!l.recipeText.isEmpty()) {
    painter->setFont(l.small);
    painter->setPen(faded);
    painter->drawText(
        l.recipes, Qt::AlignLeft | Qt::AlignTop,
        QFontMetrics(l.small).elidedText(l.recipeText, Qt::ElideRight, l.recipes.width()));
  }
  painter->restore();

  if (option.state & QStyle::State_HasFocus) paintFocusFrame(painter, option, editing);
}

void ItemRowDelegate::fitSizes(const QStyleOptionViewItem& option) const {
  const QStyle* style = styleOf(option);
  if (sizes_.style == style && sizes_.font == option.font) return;
  QStyleOptionButton box = checkBoxOption(option, QModelIndex());
  const QSize text(option.fontMetrics.averageCharWidth() * 12, option.fontMetrics.height());
  sizes_.row =
      style->sizeFromContents(QStyle::CT_CheckBox, &box, text, option.widget) + QSize(8, 10);
  sizes_.secondLine = QFontMetrics(smallFont(option.font)).height();
  sizes_.style = style;
  sizes_.font = option.font;
  // The text's inset, from a row of the size worked out.
  QStyleOptionViewItem row = option;
  row.rect = QRect(QPoint(0, 0), QSize(1000, sizes_.row.height()));
  QStyleOptionButton sample = checkBoxOption(row, QModelIndex());
  QRect area = style->subElementRect(QStyle::SE_CheckBoxContents, &sample, option.widget);
  area.setRight(sample.rect.right());
  sizes_.textInset = row.rect.width() - area.width();
  sizes_.advances.assign(0x10000, -1);
}

int ItemRowDelegate::estimatedWidth(const QString& text, const QFontMetrics& metrics) const {
  if (sizes_.advances.empty()) sizes_.advances.assign(0x10000, -1);
  int width = 0;
  for (const QChar c : text) {
    short& advance = sizes_.advances[c.unicode()];
    if (advance < 0) {
      // Half a pair each: the widest the font draws, to be safe.
      advance =
          static_cast<short>(c.isSurrogate() ? metrics.maxWidth() : metrics.horizontalAdvance(c));
    }
    width += advance;
  }
  return width;
}

int ItemRowDelegate::textWidth(int rowWidth, qlonglong quantity,
                               const QFontMetrics& metrics) const {
  int width = rowWidth - sizes_.textInset;
  if (const QString shown = quantityText(quantity); !shown.isEmpty()) {
    width -= metrics.horizontalAdvance(shown) + 8;
  }
  return width;
}

namespace {

// The width the view gives a row: its viewport's.
int rowWidthIn(const QStyleOptionViewItem& option) {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  return view != nullptr ? view->viewport()->width() : option.rect.width();
}

}  // namespace

bool ItemRowDelegate::wrapsAny(const ItemsModel& model, const QAbstractItemView* view) const {
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.widget = view;
  fitSizes(option);
  const int rowWidth = view->viewport()->width();
  const std::vector<QString>& texts = model.texts();
  const int plain = textWidth(rowWidth, 1, option.fontMetrics);
  for (size_t row = 0; row < texts.size(); ++row) {
    int width = plain;
    if (const qlonglong quantity = model.quantityShown(static_cast<int>(row)); quantity != 1) {
      width -= estimatedWidth(quantityText(quantity), option.fontMetrics) + 8;
    }
    if (estimatedWidth(texts[row], option.fontMetrics) > width) return true;
  }
  return false;
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Rows of one line without a second line all have the same height, which
  // keeps the view's layout constant time for any number of rows (the view
  // is told so while every row is such). The size depends only on the font
  // and the style, so it is worked out once for them: a view that lays out
  // rows of differing heights asks for every row's, and only a text longer
  // than its line, by its characters' advances, is laid out to measure it.
  fitSizes(option);
  QSize size = sizes_.row;
  if (kindOf(index) != ItemsModel::RowKind::kItem) return size;
  const QString text = index.data(Qt::DisplayRole).toString();
  const int width = textWidth(rowWidthIn(option), index.data(ItemsModel::QuantityRole).toLongLong(),
                              option.fontMetrics);
  if (estimatedWidth(text, option.fontMetrics) > width) {
    const int lines = wrappedHeight(text, option.font, width);
    size.setHeight(size.height() + std::max(0, lines - option.fontMetrics.height()));
  }
  if (!index.data(ItemsModel::RecipesRole).toString().isEmpty()) {
    size.setHeight(size.height() + sizes_.secondLine);
  }
  return size;
}

bool ItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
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
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Other buttons go to the view: a secondary press makes the row
      // current, and the context menu follows.
      if (mouse->button() != Qt::LeftButton) return false;
      fitSizes(option);
      const bool onBox = layoutItem(option, index, sizes_.row.height())
                             .hitBox.contains(mouse->position().toPoint());
      if (event->type() == QEvent::MouseButtonPress) {
        // The second tap of a double tap on a box whose row the first one
        // ticked away: the row now under the pointer is another item.
        const bool secondTap = lastTicked_.isValid() && lastTicked_ != index &&
                               mouse->timestamp() - lastTickTime_ <
                                   static_cast<quint64>(QApplication::doubleClickInterval()) &&
                               (mouse->position().toPoint() - lastTickAt_).manhattanLength() <
                                   QApplication::startDragDistance();
        pressedBox_ = onBox && !secondTap ? QPersistentModelIndex(index) : QPersistentModelIndex();
        return onBox;
      }
      if (event->type() == QEvent::MouseButtonDblClick) {
        // The first tap of a double tap on the box ticked the row, which may
        // have moved away from under the pointer: the second ticks nothing.
        pressedBox_ = QPersistentModelIndex();
        if (onBox) return true;
        emit editRequested(index.row());
        return true;
      }
      // The tick changes on release, as on a check box, where it went down.
      const bool ticks = onBox && pressedBox_.isValid() && pressedBox_ == index;
      pressedBox_ = QPersistentModelIndex();
      if (ticks) {
        lastTickTime_ = mouse->timestamp();
        lastTicked_ = QPersistentModelIndex(index);
        lastTickAt_ = mouse->position().toPoint();
        emit tickChanged(index.row(), !checked);
      }
      return ticks;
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

bool ItemRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  bool shortened = false;
  if (index.isValid() && kindOf(index) == ItemsModel::RowKind::kItem) {
    fitSizes(option);
    const ItemLayout l = layoutItem(option, index, sizes_.row.height());
    // A text wraps; only lines its row has no room for are cut short.
    shortened =
        (estimatedWidth(l.box.text, QFontMetrics(l.font)) > l.text.width() &&
         l.firstLine + wrappedHeight(l.box.text, l.font, l.text.width()) > l.text.bottom() + 2) ||
        (!l.recipeText.isEmpty() && cutShort(l.recipeText, l.small, l.recipes.width()));
  }
  if (!shortened) {
    QToolTip::hideText();
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace cartly
