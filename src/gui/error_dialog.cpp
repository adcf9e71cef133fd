#include "gui/error_dialog.h"

namespace cartly {

ErrorDialog::ErrorDialog(QWidget* parent)
    : ModelessMessageBox(QMessageBox::Critical, tr("Error"), QString(), QMessageBox::Ok, parent,
                         "errorDialog") {}

void ErrorDialog::showError(const QString& summary, const QString& details) {
  setText(summary);
  setDetailedText(details);
  show();
  raise();
}

}  // namespace cartly
