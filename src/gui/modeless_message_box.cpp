/*
 * Construction is all there is here: the settings hold for each box derived from it, and a plain
 * pointer to one dangles once it has closed.
 */
#include "gui/modeless_message_box.h"

namespace cartly {

ModelessMessageBox::ModelessMessageBox(Icon icon, const QString& title, const QString& text,
                                       StandardButtons buttons, QWidget* parent,
                                       const char* objectName)
    : QMessageBox(icon, title, text, buttons, parent) {
  setObjectName(QString::fromLatin1(objectName));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::NonModal);
}

}  // namespace cartly
