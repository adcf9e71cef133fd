// What the window shows about synchronisation and failures: the sync state
// for its status bar, and errors told apart by cause and by what failed, as
// values the window puts into words (gui/messages.h), with the technical
// chain kept for a details view.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cartly {

// Why something failed, as far as the user can act on it.
enum class ErrorCause {
  kUnreachable,     // no answer from the server's address
  kBadCredentials,  // the server turned the user name or password down
  kTimeout,         // the server took too long
  kRefused,         // the server answered and refused the change
  kNotMealie,       // something answers at the address, but no Mealie does
  kUnexpected,      // the server answered something this program can't use
  kLocal,           // this computer: the local database or the settings
};

// What failed, beside why (ErrorCause): with the cause and the facts a
// UserError carries, it picks the sentence the window shows.
enum class Failure {
  kServer,                // talking to the server at serverUrl: a sign-in, Connect,
                          // a synchronisation or a poll
  kNoServer,              // nothing to talk to: not signed in to any server
  kRedirected,            // the server at serverUrl sends its answers to another
                          // address (the details name it)
  kNoPasswordRemembered,  // no sign-in without a password, and none is remembered here
  kPasswordRefused,       // the server refused the password it had taken before
  kSaveNewList,           // storing the new list listName here
  kSaveChange,            // storing a change to listName here
  kSaveRecreatedList,     // storing the re-created list listName here
  kTryAgain,              // queueing again the change set aside of listName
  kDiscard,               // forgetting the change set aside of listName
  kDataFolder,            // the window's data folder (folder; empty: none found)
  kNoScheme,              // the address serverUrl names no scheme: nothing was sent, and
                          // suggestedUrl is the address meant, as far as it can be guessed
};

// A failure as the user is told of it: the cause, what failed and the facts
// its sentence names; the words are the window's.
struct UserError {
  ErrorCause cause = ErrorCause::kUnexpected;
  Failure failure = Failure::kServer;
  // The server's address, credentials dropped; empty where none is known.
  std::string serverUrl{};
  // The list the failure concerns; empty for none, and for a change set
  // aside whose list has no known name.
  std::string listName{};
  // kDataFolder: the folder that can't be used.
  std::string folder{};
  // kNoScheme: the address the user is offered in its place.
  std::string suggestedUrl{};
  // The technical chain, for the details view and the log; empty where
  // nothing technical failed (the password failures). Credentials in URLs
  // are already dropped (UrlCredentials::kDrop).
  std::string details{};

  bool operator==(const UserError&) const = default;
};

// Classifies `err` by the typed details in its chain (sync/client.h): a
// NotMealie first, then an HttpStatus, then a refused sign-in (a token
// endpoint that answers 404 or 405 isn't there: never a wrong password), then
// a failed exchange, then the offline client's answer; anything else is
// kUnexpected. `serverUrl` is the
// address talked to; credentials in it are never kept.
UserError describeError(const Error& err, std::string_view serverUrl);

// The address `typed` names no scheme; `suggestion` is the address meant
// (ServerAddress::suggestion).
UserError noSchemeError(std::string_view typed, std::string suggestion);

// A failure of this computer (a save, a change set aside): kLocal, of
// `listName`, with the error's chain as details.
UserError localError(Failure failure, std::string listName, const Error& err);

// Why the window asks for the password (ListSessionObserver::passwordNeeded).
enum class PasswordReason {
  kNotRemembered,  // none is remembered on this computer
  kRefused,        // the server no longer takes the one remembered
};

// A passing message about what the session did in the user's place.
struct Notice {
  enum class Kind {
    kListExists,     // a list of the name typed exists: listName is selected
    kNothingToUndo,  // undo found none of the items its action changed
    kNothingToRedo,  // redo likewise
    kConnectCancelled,
  };
  Kind kind = Kind::kListExists;
  std::string listName{};

  bool operator==(const Notice&) const = default;
};

enum class SyncState {
  // The user switched synchronisation off ("Work offline"); changes wait here.
  kWorkingOffline,
  // No server to synchronise with: none was set up, or it wants the password
  // (lastError says which and what to do).
  kNotConnected,
  // A sign-in or a synchronisation is under way, and none has ended since
  // going online.
  kConnecting,
  // The last sign-in or synchronisation succeeded.
  kOnline,
  // The server could not be reached or failed, since offlineSince; lastError
  // says why.
  kOffline,
};

struct SyncStatus {
  SyncState state = SyncState::kNotConnected;
  // Saved changes not yet sent to the server (queued entries).
  int changesWaiting = 0;
  // Saved changes not yet on disk.
  int changesSaving = 0;
  // Changes set aside, which wait for the user to try them again or discard
  // them (ListSession::setAsideChanges()).
  int changesSetAside = 0;
  // When the last synchronisation succeeded, in this run. Shown only while
  // lastError is empty: it never follows a failure.
  std::optional<std::chrono::system_clock::time_point> lastSynced{};
  // When the failures began that put the state at kOffline; set with it.
  std::optional<std::chrono::system_clock::time_point> offlineSince{};
  // The last failure of a sign-in, Connect or synchronisation; kept, whatever
  // the state, until one of them succeeds.
  std::optional<UserError> lastError{};

  bool operator==(const SyncStatus&) const = default;
};

}  // namespace cartly
