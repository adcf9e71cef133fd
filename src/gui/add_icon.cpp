/*
 * Paints a plus on transparent pixmaps of five sizes and bundles them into one icon, which also
 * stands in when the theme lookup gives a null icon.
 */
#include "gui/add_icon.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace cartly {

namespace {
QPixmap drawnPlus(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QApplication::palette().color(QPalette::ButtonText));
  pen.setWidthF(size / 8.0);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // At size 32 the pen is 4 wide and the strokes run from 6.4 to 25.6; the round caps add 2 at
  // each end.
  const double m = size * 0.2;
  painter.drawLine(QPointF(size / 2.0, m), QPointF(size / 2.0, size - m));
  painter.drawLine(QPointF(m, size / 2.0), QPointF(size - m, size / 2.0));
  return pixmap;
}
}  // namespace

QIcon addIcon() {
  QIcon icon = QIcon::fromTheme(QStringLiteral("list-add"));
  if (!icon.isNull()) return icon;
  return drawnAddIcon();
}

QIcon drawnAddIcon() {
  QIcon drawn;
  for (int size : {16, 22, 24, 32, 48}) drawn.addPixmap(drawnPlus(size));
  return drawn;
}

}  // namespace cartly
