/*
 * Builds a one-row banner, a warning icon beside wrapped text, whose look comes from the current
 * style and palette.
 */
#include "gui/storage_warning.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace cartly {

StorageWarning::StorageWarning(const QString& summary, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("storageWarning"));
  setAutoFillBackground(true);
  QPalette colours = palette();
  // Only the Window role is painted by the automatic background fill, so the tooltip colours are
  // copied into the window roles.
  colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
  setPalette(colours);
  auto* row = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
  auto* text = new QLabel(summary, this);
  text->setObjectName(QStringLiteral("storageWarningText"));
  // Shows the summary literally, even if it contains something that looks like markup.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(text, 1);
}

}  // namespace cartly
