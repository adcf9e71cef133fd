/*
 * Builds the sign-in fields and buttons in the constructor and afterwards changes only what is
 * visible. setConnecting() swaps the two buttons, showPasswordHint() brings up the note under the
 * password, and typing in that field hides it again. Neither button has an action here, so a click
 * does nothing until the owner connects one.
 */
#include "gui/server_tab.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cartly {

ServerTab::ServerTab(QWidget* parent) : QWidget(parent) {
  serverInfo = new QFormLayout(this);
  serverInfo->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  server = new QLineEdit(this);
  server->setObjectName(QStringLiteral("server"));
  server->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
  serverHint = new QLabel(tr("For example https://mealie.example.org"), this);
  serverHint->setObjectName(QStringLiteral("serverHint"));
  serverHint->setEnabled(false);  // drawn in the muted hint colour
  // A form row takes a single field widget, so the line edit and its hint share a small column
  // inside one.
  auto* serverField = new QWidget(this);
  auto* serverColumn = new QVBoxLayout(serverField);
  serverColumn->setContentsMargins(0, 0, 0, 0);
  serverColumn->setSpacing(2);
  serverColumn->addWidget(server);
  serverColumn->addWidget(serverHint);
  serverInfo->addRow(tr("Server URL"), serverField);

  userName = new QLineEdit(this);
  userName->setObjectName(QStringLiteral("userName"));
  userName->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  serverInfo->addRow(tr("User name"), userName);

  password = new QLineEdit(this);
  password->setObjectName(QStringLiteral("password"));
  password->setEchoMode(QLineEdit::Password);
  passwordHint = new QLabel(this);
  passwordHint->setObjectName(QStringLiteral("passwordHint"));
  passwordHint->setWordWrap(true);
  // A hidden widget takes no room in its layout, so the row grows only when there is a note to
  // show.
  passwordHint->hide();
  auto* passwordField = new QWidget(this);
  auto* passwordColumn = new QVBoxLayout(passwordField);
  passwordColumn->setContentsMargins(0, 0, 0, 0);
  passwordColumn->setSpacing(2);
  passwordColumn->addWidget(password);
  passwordColumn->addWidget(passwordHint);
  serverInfo->addRow(tr("Password"), passwordField);

  // This member hides QObject::connect inside the class, which is why the signal connections here
  // spell out QObject::connect.
  connect = new QPushButton(tr("Connect"), this);
  connect->setObjectName(QStringLiteral("connect"));
  cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelConnect"));
  cancel->setToolTip(tr("Stop connecting and keep everything as it was"));
  cancel->hide();
  auto* buttons = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addWidget(connect);
  buttonRow->addWidget(cancel);
  // Without a label the row spans both columns; as one button is hidden, the other has the full
  // width.
  serverInfo->addRow(buttons);

  // What the user types answers the request.
  QObject::connect(password, &QLineEdit::textEdited, passwordHint, &QLabel::hide);

  // Enter in the user name goes on to the password.
  QObject::connect(userName, &QLineEdit::returnPressed, password,
                   [this] { password->setFocus(Qt::TabFocusReason); });
}

void ServerTab::setConnecting(bool busy) {
  // Read before anything changes: disabling or hiding the focused button makes Qt move the focus
  // elsewhere, and the answer would be lost.
  const bool hadFocus = connect->hasFocus() || cancel->hasFocus();
  connect->setEnabled(!busy);
  connect->setVisible(!busy);
  cancel->setVisible(busy);
  // Done last, when the button taking over is visible and enabled. If the focus was in a field, it
  // stays there, so typing is not interrupted.
  if (hadFocus) (busy ? cancel : connect)->setFocus(Qt::OtherFocusReason);
}

// The note stays until the user edits the password. Qt sends textEdited only for the user's own
// edits, so filling the field with setText() leaves the note up.
void ServerTab::showPasswordHint(const QString& why) {
  passwordHint->setText(why);
  passwordHint->show();
}

}  // namespace cartly
