// The box that tells the user of an error: its summary, and the details
// behind a button. The session sends one error at a time and waits for the
// box to close (QMessageBox::finished) before the next. UI thread.
#pragma once

#include "gui/modeless_message_box.h"

namespace cartly {

class ErrorDialog : public ModelessMessageBox {
  Q_OBJECT
 public:
  explicit ErrorDialog(QWidget* parent);

  // Shows `summary` with `details` and brings the box to the front.
  void showError(const QString& summary, const QString& details);
};

}  // namespace cartly
