/*
 * Turns the error and notice values it is given into translated sentences for the user. An error
 * is worded in two stages: its failure is looked at first, and its cause matters only when the
 * failure is kServer. Password problems take their wording from one shared helper, and the details
 * text falls back to the main sentence. The functions read only their arguments, so they can be
 * called in any order.
 */
#include "gui/messages.h"

namespace cartly {

namespace {

QString qstr(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// The order of the two switches matters: a failure with its own sentence returns before the cause
// is read. For example, kServer with kTimeout and an empty serverUrl leaves the first switch and
// gives "The server took too long to answer."
QString Messages::errorText(const UserError& error) {
  const QString url = qstr(error.serverUrl);
  const QString list = qstr(error.listName);
  switch (error.failure) {
    case Failure::kServer:
      break;
    case Failure::kNoServer:
      return tr("Not connected to a server: use Connect in Server settings (Ctrl+,).");
    case Failure::kRedirected:
      // An empty address selects a sentence without %1; filling %1 with nothing would leave a gap
      // in the text.
      return url.isEmpty() ? tr("The server sends its answers to another address: use the "
                                "address in the details as the server address.")
                           : tr("The server at %1 sends its answers to another address: use "
                                "the address in the details as the server address.")
                                 .arg(url);
    case Failure::kNoPasswordRemembered:
      return passwordText(PasswordReason::kNotRemembered);
    case Failure::kPasswordRefused:
      return passwordText(PasswordReason::kRefused);
    case Failure::kSaveNewList:
      return tr("Couldn't save the new list %1 on this computer.").arg(list);
    case Failure::kSaveChange:
      return tr("Couldn't save the change to %1 on this computer.").arg(list);
    case Failure::kSaveRecreatedList:
      return tr("Couldn't save the re-created list %1 on this computer.").arg(list);
    case Failure::kTryAgain:
      return list.isEmpty() ? tr("Couldn't try the change to a list again.")
                            : tr("Couldn't try the change to the list %1 again.").arg(list);
    case Failure::kDiscard:
      return list.isEmpty() ? tr("Couldn't discard the change to a list.")
                            : tr("Couldn't discard the change to the list %1.").arg(list);
    case Failure::kNoScheme:
      // Both values go into one arg() call, which replaces %1 and %2 together. With chained calls,
      // an address containing "%2F" would have its own "%2" taken for a placeholder.
      return tr("The server address %1 doesn't say how to reach it. Did you mean %2?")
          .arg(url, qstr(error.suggestedUrl));
    case Failure::kDataFolder:
      return tr("Changes are not saved: the data folder %1 can't be used. Everything you do "
                "here is lost when the window closes.")
          .arg(error.folder.empty() ? tr("(none)") : qstr(error.folder));
  }
  switch (error.cause) {
    case ErrorCause::kUnreachable:
      return url.isEmpty() ? tr("Can't reach the server.")
                           : tr("Can't reach the server at %1.").arg(url);
    case ErrorCause::kBadCredentials:
      return tr("The server didn't accept the user name or password.");
    case ErrorCause::kTimeout:
      return url.isEmpty() ? tr("The server took too long to answer.")
                           : tr("The server at %1 took too long to answer.").arg(url);
    case ErrorCause::kRefused:
      return tr("The server refused the change.");
    case ErrorCause::kNotMealie:
      return tr("This address answers, but it isn't a Mealie server.");
    // These causes share the general sentence after the switch, which also catches a value that no
    // case handles.
    case ErrorCause::kUnexpected:
    case ErrorCause::kLocal:
      break;
  }
  return tr("The server answered something unexpected.");
}

// Without details this repeats the main sentence, so the caller has something to show.
QString Messages::errorDetails(const UserError& error) {
  return error.details.empty() ? errorText(error) : qstr(error.details);
}

QString Messages::passwordText(PasswordReason why) {
  switch (why) {
    case PasswordReason::kNotRemembered:
      break;
    case PasswordReason::kRefused:
      return tr("The server didn't accept the password: enter it again and Connect.");
  }
  return tr("Enter your password and Connect: it isn't remembered on this computer.");
}

QString Messages::noticeText(const Notice& notice) {
  switch (notice.kind) {
    // Leaves the switch for the final return, the one place where listName is used.
    case Notice::Kind::kListExists:
      break;
    case Notice::Kind::kNothingToUndo:
      return tr("Nothing to undo there: the items that change was made to are gone.");
    case Notice::Kind::kNothingToRedo:
      return tr("Nothing to redo there: the items that change was made to are gone.");
    case Notice::Kind::kConnectCancelled:
      return tr("Connect cancelled.");
  }
  return tr("%1 already exists; it is selected.").arg(qstr(notice.listName));
}

}  // namespace cartly
