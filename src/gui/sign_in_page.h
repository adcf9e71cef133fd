// The page a first run opens on, while no server address is kept: what
// Cartly is for, the sign-in form (ServerForm, which the window hands it)
// and a way to go on without a server, as every list also works offline.
#pragma once

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace cartly {

class SignInPage : public QWidget {
  Q_OBJECT
 public:
  explicit SignInPage(QWidget* parent = nullptr);

  // Shows `form` on the page (taking it from where it was).
  void holdForm(QWidget* form);

  // "Use without a server": the lists, kept on this computer only.
  QPushButton* useOffline = nullptr;

 private:
  QVBoxLayout* formSlot_ = nullptr;
};

}  // namespace cartly
