// The Server tab: the form with the server address, user name and password,
// and the "Connect" button (with "Cancel" in its place while it runs). It
// only lays the widgets out; the window binds them to the settings and gives
// the buttons their actions.
#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cartly {

class ServerTab : public QWidget {
  Q_OBJECT
 public:
  explicit ServerTab(QWidget* parent = nullptr);

  // Turns Connect into Cancel while a Connect runs (`busy`) and back; the
  // keyboard focus goes along.
  void setConnecting(bool busy);
  // Says beside the password field why it is asked for.
  void showPasswordHint(const QString& why);

  QFormLayout* serverInfo = nullptr;
  QLineEdit* server = nullptr;
  QLabel* serverHint = nullptr;
  QLineEdit* userName = nullptr;
  QLineEdit* password = nullptr;  // masked
  // Why the password is asked for; hidden while nothing is asked.
  QLabel* passwordHint = nullptr;
  QPushButton* connect = nullptr;
  // In Connect's place while a Connect runs; hidden otherwise.
  QPushButton* cancel = nullptr;
};

}  // namespace cartly
