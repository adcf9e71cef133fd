// What the window shows about synchronisation and failures: the sync state
// for its status bar, and errors told apart by cause in plain words, with
// the technical chain kept for a details view.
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
  kUnexpected,      // the server answered something this program can't use
  kLocal,           // this computer: the local database or the settings
};

struct UserError {
  ErrorCause cause = ErrorCause::kUnexpected;
  // One plain sentence, e.g. "Can't reach the server at http://host:9000."
  std::string summary;
  // The technical chain, for the details view and the log. Credentials in
  // URLs are already dropped (UrlCredentials::kDrop).
  std::string details;

  bool operator==(const UserError&) const = default;
};

// Classifies `err` by the typed details in its chain (sync/client.h): an
// HttpStatus first, then a refused sign-in, then a failed exchange, then the
// offline client's answer; anything else is kUnexpected. `serverUrl` is named
// in the summary where the address is what the user should check;
// credentials in it are never shown.
UserError describeError(const Error& err, std::string_view serverUrl);

// A failure of this computer (a save, a settings read): kLocal, with
// `summary` as given and the error's chain as details.
UserError localError(std::string summary, const Error& err);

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
