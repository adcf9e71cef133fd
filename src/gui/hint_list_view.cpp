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

bool HintListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ContextMenu && !mouseContextMenu_ &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
    event->accept();
    return true;
  }
  return QListView::viewportEvent(event);
}

}  // namespace cartly
