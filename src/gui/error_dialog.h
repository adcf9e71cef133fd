// The box that tells the user of an error: its summary, and the technical
// details behind the box's "Show Details…" disclosure. An error that offers
// another server address (UserError::suggestedUrl) gets a button that takes
// it. The session sends one error at a time and waits for the box to close
// (QMessageBox::finished) before the next. UI thread.
#pragma once

#include <QString>

#include "gui/modeless_message_box.h"

class QPushButton;

namespace cartly {

class ErrorDialog : public ModelessMessageBox {
  Q_OBJECT
 public:
  explicit ErrorDialog(QWidget* parent);

  // Shows `summary` with `details` and brings the box to the front. With a
  // `suggestion`, a button "Use <suggestion>" closes the box and emits
  // suggestionTaken.
  void showError(const QString& summary, const QString& details,
                 const QString& suggestion = QString());

 signals:
  void suggestionTaken(const QString& url);

 private:
  QPushButton* useSuggestion_ = nullptr;  // shown only with a suggestion
  QString suggestion_;
};

}  // namespace cartly
