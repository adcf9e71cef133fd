#include "gui/server_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cartly {

ServerForm::ServerForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("serverForm"));
  serverInfo = new QFormLayout(this);
  serverInfo->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  server = new QLineEdit(this);
  server->setObjectName(QStringLiteral("server"));
  server->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
  serverHint = new QLabel(tr("For example https://mealie.example.org"), this);
  serverHint->setObjectName(QStringLiteral("serverHint"));
  serverHint->setEnabled(false);  // drawn in the muted hint colour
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
  serverInfo->addRow(tr("Password"), password);

  connect = new QPushButton(tr("Connect"), this);
  connect->setObjectName(QStringLiteral("connect"));
  // Enter is the line edits' own (see below); in a dialog, a default button
  // would take it a second time.
  connect->setAutoDefault(false);
  cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelConnect"));
  cancel->setToolTip(tr("Stop connecting and keep everything as it was"));
  cancel->setAutoDefault(false);
  cancel->hide();
  auto* buttons = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addWidget(connect);
  buttonRow->addWidget(cancel);
  buttonRow->addStretch(1);
  serverInfo->addRow(QString(), buttons);

  // Below the buttons, so that a note appearing pushes nothing the pointer
  // is about to click.
  passwordHint = new QLabel(this);
  passwordHint->setObjectName(QStringLiteral("passwordHint"));
  passwordHint->setWordWrap(true);
  passwordHint->hide();
  serverInfo->addRow(QString(), passwordHint);

  // What the user types answers the request.
  QObject::connect(password, &QLineEdit::textEdited, passwordHint, &QLabel::hide);

  // Enter in the user name goes on to the password; in the address or the
  // password it connects, as the button would.
  QObject::connect(userName, &QLineEdit::returnPressed, password,
                   [this] { password->setFocus(Qt::TabFocusReason); });
  QObject::connect(server, &QLineEdit::returnPressed, this, &ServerForm::connectRequested);
  QObject::connect(password, &QLineEdit::returnPressed, this, &ServerForm::connectRequested);
  QObject::connect(connect, &QPushButton::clicked, this, &ServerForm::connectRequested);
}

void ServerForm::setConnecting(bool busy) {
  const bool hadFocus = connect->hasFocus() || cancel->hasFocus();
  connect->setEnabled(!busy);
  connect->setVisible(!busy);
  cancel->setVisible(busy);
  if (hadFocus) (busy ? cancel : connect)->setFocus(Qt::OtherFocusReason);
}

void ServerForm::showPasswordHint(const QString& why) {
  passwordHint->setText(why);
  passwordHint->show();
}

}  // namespace cartly
