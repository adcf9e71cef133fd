/*
 * Builds a Yes/No box whose text stays empty until ask() fills it in, and turns its closing into
 * one answered() signal.
 */
#include "gui/purge_dialog.h"

#include <QPushButton>

#include "gui/english_plurals.h"

namespace cartly {

PurgeDialog::PurgeDialog(QWidget* parent)
    : ModelessMessageBox(QMessageBox::Question, tr("Confirm"), QString(),
                         QMessageBox::Yes | QMessageBox::No, parent, "confirmDialog") {
  installEnglishPlurals();
  button(QMessageBox::Yes)->setText(tr("Delete"));
  button(QMessageBox::No)->setText(tr("Keep"));
  setDefaultButton(QMessageBox::No);
  // Escape ends with a button other than Yes, so it counts as Keep.
  connect(this, &QMessageBox::finished, this,
          [this] { emit answered(clickedButton() == button(QMessageBox::Yes)); });
}

void PurgeDialog::ask(int count, const QString& listName) {
  // tr() puts the count in for %n before arg() fills in the name, so a name holding "%n" stays as
  // it is.
  setText(tr("Delete %n completed item(s) from %1?", nullptr, count).arg(listName));
  show();
  raise();
  activateWindow();
}

}  // namespace cartly
