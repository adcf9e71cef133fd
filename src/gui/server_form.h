// The sign-in form: the server address, user name and password, and the
// "Connect" button (with "Cancel" in its place while it runs). The first run
// shows it on the sign-in page, later the Server settings dialog; one form
// moves between them, so what was typed stays. It only lays the widgets out
// and says when the user asks to connect; the window binds the fields to
// the settings and gives the request its action.
#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cartly {

class ServerForm : public QWidget {
  Q_OBJECT
 public:
  explicit ServerForm(QWidget* parent = nullptr);

  // Turns Connect into Cancel while a Connect runs (`busy`) and back; the
  // keyboard focus goes along.
  void setConnecting(bool busy);
  // Says under the buttons why the password is asked for, or that it can't
  // be kept; the buttons stay where they are.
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

 signals:
  // Connect was clicked, or Enter pressed in the address or the password.
  void connectRequested();
};

}  // namespace cartly
