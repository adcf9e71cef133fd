/*
 * Builds a dialog with an empty slot above a Close button; holdForm() fills the slot later, and
 * the stretch below keeps the form at the top.
 */
#include "gui/server_settings_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace cartly {

ServerSettingsDialog::ServerSettingsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("serverSettings"));
  setWindowTitle(tr("Server settings"));
  setModal(false);
  auto* column = new QVBoxLayout(this);
  formSlot_ = new QVBoxLayout();
  formSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(formSlot_);
  column->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Enter belongs to the form's fields, which connect.
  for (QAbstractButton* button : buttons->buttons()) {
    // Push buttons in a QDialog are auto-default, so without this Enter in a field could also
    // press Close.
    if (auto* push = qobject_cast<QPushButton*>(button)) push->setAutoDefault(false);
  }
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  setMinimumWidth(420);
}

void ServerSettingsDialog::holdForm(QWidget* form) {
  // Adding the form to the layout makes the dialog its parent; show() then makes it visible even
  // if it was hidden before.
  formSlot_->addWidget(form);
  form->show();
}

}  // namespace cartly
