#include "gui/editablecheckbox.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

namespace cartly {

EditableCheckbox::EditableCheckbox(QWidget* parent) : QCheckBox(parent) {}

EditableCheckbox::EditableCheckbox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {}

void EditableCheckbox::tappedSecondary() {
  if (onSecondary) onSecondary();
}

void EditableCheckbox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // Accepting here also keeps the press from reaching the parent, which
    // could otherwise open its own menu.
    event->accept();
    tappedSecondary();
    return;
  }
  QCheckBox::mousePressEvent(event);
}

void EditableCheckbox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QCheckBox::mouseReleaseEvent(event);
}

void EditableCheckbox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QCheckBox::mouseDoubleClickEvent(event);
}

void EditableCheckbox::contextMenuEvent(QContextMenuEvent* event) {
  // The right click is the edit gesture on this box: no menu, neither ours
  // nor a parent's.
  event->accept();
}

}  // namespace cartly
