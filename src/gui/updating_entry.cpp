#include "gui/updating_entry.h"

#include <QFocusEvent>

namespace cartly {

UpdatingEntry::UpdatingEntry(QWidget* parent) : QLineEdit(parent) {}

void UpdatingEntry::focusOutEvent(QFocusEvent* event) {
  // The entry's own context menu takes the focus only while it is open; the
  // user is still working in the entry, so that is no loss of focus here.
  if (cancel && event->reason() != Qt::PopupFocusReason) cancel();
  QLineEdit::focusOutEvent(event);
}

}  // namespace cartly
