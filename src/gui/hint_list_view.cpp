#include "gui/hint_list_view.h"

#include <QContextMenuEvent>
#include <QPainter>

namespace cartly {

void HintListView::setHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  setAccessibleDescription(hint);
  viewport()->update();
}

void HintListView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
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
    const QPoint at = current.isValid() && viewport()->rect().intersects(row)
                          ? QPoint(row.left() + row.height(), row.bottom())
                          : viewport()->rect().topLeft();
    emit rowMenuRequested(current, viewport()->mapToGlobal(at));
  }
  event->accept();
}

}  // namespace cartly
