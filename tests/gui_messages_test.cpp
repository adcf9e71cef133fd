// The window's words for what the session reports as values: each failure,
// password reason and notice, as the user reads it.
#include <gtest/gtest.h>

#include "gui/messages.h"

namespace cartly {
namespace {

// The expected sentences below spell this address out in full, so a new value here has to be
// copied into them as well.
constexpr char kUrl[] = "http://mealie.test:9000";

// The details are filled in, so for these rows errorDetails must return "GET x: failed" and not
// the sentence. Failure keeps its default, which leaves the cause to pick the wording. An empty
// url asks for the wording without an address: kTimeout with "" expects "The server took too long
// to answer."
UserError server(ErrorCause cause, const char* url = kUrl) {
  return {.cause = cause, .serverUrl = url, .details = "GET x: failed"};
}

// Details stay empty here, so errorDetails has to fall back to the sentence itself. An empty
// listName stands for an unknown list: kDiscard with "" expects "a list" where "Party" would give
// "the list Party".
UserError local(Failure failure, const char* listName) {
  return {.cause = ErrorCause::kLocal, .failure = failure, .listName = listName};
}

// A specific failure outranks the cause. kUnreachable alone names the server's address, but with
// kNoServer it must ask the user to connect, even though serverUrl is set. In the same way
// kBadCredentials leads to three different sentences, depending on the failure beside it.
TEST(MessagesTest, EachFailureHasItsSentence) {
  // Rows written out in braces combine a cause, a failure and further fields in ways the two
  // helpers can't. Their designated initialisers must follow the order in which UserError declares
  // its members, or the table won't compile.
  const struct {
    UserError error;
    // Serves two checks: the sentence itself, and the details expected when the error carries
    // none.
    const char* text;
  } cases[] = {
      {server(ErrorCause::kUnreachable), "Can't reach the server at http://mealie.test:9000."},
      {server(ErrorCause::kUnreachable, ""), "Can't reach the server."},
      {{.cause = ErrorCause::kUnreachable, .failure = Failure::kNoServer, .serverUrl = kUrl},
       "Not connected to a server: use Connect in Server settings (Ctrl+,)."},
      {server(ErrorCause::kBadCredentials), "The server didn't accept the user name or password."},
      {server(ErrorCause::kTimeout),
       "The server at http://mealie.test:9000 took too long to answer."},
      {server(ErrorCause::kTimeout, ""), "The server took too long to answer."},
      {server(ErrorCause::kRefused), "The server refused the change."},
      {server(ErrorCause::kUnexpected), "The server answered something unexpected."},
      {server(ErrorCause::kNotMealie), "This address answers, but it isn't a Mealie server."},
      {{.cause = ErrorCause::kUnexpected,
        .failure = Failure::kNoScheme,
        .serverUrl = "mealie.test:9000",
        .suggestedUrl = "https://mealie.test:9000"},
       "The server address mealie.test:9000 doesn't say how to reach it. Did you mean "
       "https://mealie.test:9000?"},
      {{.cause = ErrorCause::kUnexpected, .failure = Failure::kRedirected, .serverUrl = kUrl},
       "The server at http://mealie.test:9000 sends its answers to another address: use the "
       "address in the details as the server address."},
      {{.cause = ErrorCause::kUnexpected, .failure = Failure::kRedirected},
       "The server sends its answers to another address: use the address in the details as the "
       "server address."},
      {{.cause = ErrorCause::kBadCredentials, .failure = Failure::kNoPasswordRemembered},
       "Enter your password and Connect: it isn't remembered on this computer."},
      {{.cause = ErrorCause::kBadCredentials, .failure = Failure::kPasswordRefused},
       "The server didn't accept the password: enter it again and Connect."},
      {local(Failure::kSaveNewList, "Hardware"),
       "Couldn't save the new list Hardware on this computer."},
      {local(Failure::kSaveChange, "Groceries"),
       "Couldn't save the change to Groceries on this computer."},
      {local(Failure::kSaveRecreatedList, "Party"),
       "Couldn't save the re-created list Party on this computer."},
      {local(Failure::kTryAgain, "Party"), "Couldn't try the change to the list Party again."},
      {local(Failure::kTryAgain, ""), "Couldn't try the change to a list again."},
      {local(Failure::kDiscard, "Party"), "Couldn't discard the change to the list Party."},
      {local(Failure::kDiscard, ""), "Couldn't discard the change to a list."},
      {{.cause = ErrorCause::kLocal, .failure = Failure::kDataFolder, .folder = "/home/a/data"},
       "Changes are not saved: the data folder /home/a/data can't be used. Everything you do "
       "here is lost when the window closes."},
      {{.cause = ErrorCause::kLocal, .failure = Failure::kDataFolder},
       "Changes are not saved: the data folder (none) can't be used. Everything you do here is "
       "lost when the window closes."},
  };
  for (const auto& c : cases) {
    // The checks don't stop the loop, so one run can report several wrong rows; the trace tells
    // which row each report belongs to.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Messages::errorText(c.error).toStdString(), c.text);
    // The details view shows the technical chain, or the sentence when
    // nothing technical failed.
    EXPECT_EQ(Messages::errorDetails(c.error).toStdString(),
              c.error.details.empty() ? c.text : c.error.details);
  }
}

// Both password sentences also appear in the table above, for kNoPasswordRemembered and
// kPasswordRefused. The user reads the same words by either route, so a rewording has to be made
// in both tests.
TEST(MessagesTest, PasswordReasonsAndNotices) {
  EXPECT_EQ(Messages::passwordText(PasswordReason::kNotRemembered).toStdString(),
            "Enter your password and Connect: it isn't remembered on this computer.");
  EXPECT_EQ(Messages::passwordText(PasswordReason::kRefused).toStdString(),
            "The server didn't accept the password: enter it again and Connect.");
  // Only kListExists puts a name into its sentence; the other kinds leave listName unset and
  // expect fixed text.
  const struct {
    Notice notice;
    const char* text;
  } cases[] = {
      {{.kind = Notice::Kind::kListExists, .listName = "Party"},
       "Party already exists; it is selected."},
      {{.kind = Notice::Kind::kNothingToUndo},
       "Nothing to undo there: the items that change was made to are gone."},
      {{.kind = Notice::Kind::kNothingToRedo},
       "Nothing to redo there: the items that change was made to are gone."},
      {{.kind = Notice::Kind::kConnectCancelled}, "Connect cancelled."},
  };
  for (const auto& c : cases) {
    // No trace is needed here: a failed comparison prints the expected text, which differs from
    // row to row.
    EXPECT_EQ(Messages::noticeText(c.notice).toStdString(), c.text);
  }
}

}  // namespace
}  // namespace cartly
