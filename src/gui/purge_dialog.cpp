#include "gui/purge_dialog.h"

#include <QPushButton>

namespace cartly {

PurgeDialog::PurgeDialog(QWidget* parent)
    : ModelessMessageBox(QMessageBox::Question, QStringLiteral("Confirm"), QString(),
                         QMessageBox::Yes | QMessageBox::No, parent, "confirmDialog") {
  button(QMessageBox::Yes)->setText(tr("Delete"));
  button(QMessageBox::No)->setText(tr("Keep"));
  setDefaultButton(QMessageBox::No);
  connect(this, &QMessageBox::finished, this,
          [this] { emit answered(clickedButton() == button(QMessageBox::Yes)); });
}

void PurgeDialog::ask(int count, const QString& listName) {
  setText(count == 1 ? tr("Delete 1 completed item from %1?").arg(listName)
                     : tr("Delete %1 completed items from %2?").arg(count).arg(listName));
  show();
  raise();
  activateWindow();
}

}  // namespace cartly
