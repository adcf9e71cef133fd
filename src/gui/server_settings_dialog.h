// "Server settings…": the sign-in form (ServerForm, which the window hands
// it) in a dialog of its own, once the window shows the lists. It doesn't
// block the window: the lists stay usable while it is open, as they are
// while a Connect runs. A child of the window, closed (hidden) rather than
// deleted, so the form lives on.
#pragma once

#include <QDialog>

class QVBoxLayout;

namespace cartly {

class ServerSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ServerSettingsDialog(QWidget* parent);

  // Shows `form` in the dialog (taking it from where it was).
  void holdForm(QWidget* form);

 private:
  QVBoxLayout* formSlot_ = nullptr;
};

}  // namespace cartly
