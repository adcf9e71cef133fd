/*
 * Each override leans on QListView's own result: painting and cursor movement run the base class
 * first, then draw the hint over an empty viewport or move the result off a disabled row. Mouse
 * and keyboard menu requests both end in contextMenuEvent, which emits one signal with a global
 * position. A row counts as a heading here when its model flags lack Qt::ItemIsEnabled.
 */
#include "gui/hint_list_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>

namespace cartly {

void HintListView::setHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  setAccessibleDescription(hint);
  viewport()->update();
}

namespace {

bool enabled(const QAbstractItemModel& model, int row) {
  return (model.flags(model.index(row, 0)) & Qt::ItemIsEnabled) != 0;
}

}  // namespace

void HintListView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // A view without a model counts as empty too, so the hint also shows then.
  if (hint_.isEmpty() || (model() != nullptr && model()->rowCount() > 0)) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  const QRect area = viewport()->rect().adjusted(24, 24, -24, -24);
  painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, hint_);
}

void HintListView::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Mouse) {
    // From the viewport, in its coordinates.
    emit rowMenuRequested(indexAt(event->pos()), event->globalPos());
  } else {
    const QModelIndex current = currentIndex();
    const QRect row = visualRect(current);
    // A row at left 0 and top 60, 30 high, opens its menu at (30, 89). With no current row, or one
    // scrolled out of sight, the viewport's top left corner serves.
    const QPoint at = current.isValid() && viewport()->rect().intersects(row)
                          ? QPoint(row.left() + row.height(), row.bottom())
                          : viewport()->rect().topLeft();
    emit rowMenuRequested(current, viewport()->mapToGlobal(at));
  }
  event->accept();
}

void HintListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier &&
      contextMenuPolicy() == Qt::DefaultContextMenu) {
    // The empty positions are never read: the Keyboard reason leads to the branch that works out
    // its own.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
    contextMenuEvent(&menu);
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

QModelIndex HintListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex next = QListView::moveCursor(action, modifiers);
  const QAbstractItemModel* rows = model();
  if (rows == nullptr || !next.isValid() || enabled(*rows, next.row())) return next;
  // A heading: the nearest row past it in the key's direction, else the
  // nearest before it. Page Up stops below the heading it reached (it moved
  // up already), unless that is where it started.
  const int count = rows->rowCount(rootIndex());
  const int from = next.row();
  const int current = currentIndex().row();
  auto search = [&](int start, int step) -> int {
    for (int row = start; row >= 0 && row < count; row += step) {
      if (enabled(*rows, row)) return row;
    }
    return -1;
  };
  int found = -1;
  switch (action) {
    case MoveHome:
    case MoveDown:
    case MoveNext:
    case MovePageDown:
      found = search(from, 1);
      if (found < 0) found = search(from, -1);
      break;
    case MovePageUp:
      found = search(from, 1);
      // With headings at 0 and 5, Page Up from 9 landing on 5 gives 6. From 6, the search down
      // finds 6 again, so the search up gives 4.
      if (found < 0 || (current >= 0 && found >= current)) found = search(from, -1);
      break;
    default:
      found = search(from, -1);
      if (found < 0) found = search(from, 1);
      break;
  }
  return found < 0 ? currentIndex() : rows->index(found, 0, rootIndex());
}

void HintListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // The heading a row sits under shows with its first row.
  if (index.isValid() && index.row() > 0 && model() != nullptr &&
      !enabled(*model(), index.row() - 1)) {
    // The heading goes first and the row last, so the row wins when both don't fit.
    QListView::scrollTo(model()->index(index.row() - 1, 0, rootIndex()), hint);
  }
  QListView::scrollTo(index, hint);
}

}  // namespace cartly
