#include "gui/error_dialog.h"

#include <QPushButton>

namespace cartly {

ErrorDialog::ErrorDialog(QWidget* parent)
    : ModelessMessageBox(QMessageBox::Critical, tr("Error"), QString(), QMessageBox::Ok, parent,
                         "errorDialog") {
  useSuggestion_ = addButton(QString(), QMessageBox::AcceptRole);
  useSuggestion_->setObjectName(QStringLiteral("useSuggestion"));
  useSuggestion_->hide();
  // Taken before the box goes: the session waits for finished() to send
  // the next error, which the Connect it starts may be.
  connect(useSuggestion_, &QPushButton::clicked, this,
          [this] { emit suggestionTaken(suggestion_); });
}

void ErrorDialog::showError(const QString& summary, const QString& details,
                            const QString& suggestion) {
  setText(summary);
  setDetailedText(details);
  suggestion_ = suggestion;
  useSuggestion_->setText(tr("Use %1").arg(suggestion));
  useSuggestion_->setVisible(!suggestion.isEmpty());
  setDefaultButton(suggestion.isEmpty() ? qobject_cast<QPushButton*>(button(QMessageBox::Ok))
                                        : useSuggestion_);
  show();
  raise();
}

}  // namespace cartly
