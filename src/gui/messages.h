// The sentences the window shows for what the session reports as values:
// its failures (UserError), its notices and why it asks for the password.
// Each is one whole translatable sentence; no sentence is glued from parts.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "session/status.h"

namespace cartly {

class Messages {
  Q_DECLARE_TR_FUNCTIONS(Messages)

 public:
  // The plain sentence for `error`, e.g. "Can't reach the server at
  // http://host:9000."
  static QString errorText(const UserError& error);
  // What the details view shows: the technical chain, or the sentence
  // again for a failure that has none.
  static QString errorDetails(const UserError& error);
  // What the Server tab says beside the password field.
  static QString passwordText(PasswordReason why);
  static QString noticeText(const Notice& notice);
};

}  // namespace cartly
