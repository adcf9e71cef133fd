// A message box over the window that leaves the window usable while it is
// open and deletes itself once closed: the base of the window's dialogs.
// Made, shown and answered on the UI thread; the parent owns it until it
// closes.
#pragma once

#include <QMessageBox>

namespace cartly {

class ModelessMessageBox : public QMessageBox {
  Q_OBJECT
 public:
  // `objectName` is what tests and tools find the box by.
  ModelessMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                     QWidget* parent, const char* objectName);
};

}  // namespace cartly
