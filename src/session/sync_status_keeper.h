// The session's part for what the status bar shows: the failures of sign-in,
// Connect, synchronisation and poll, since when they last, the last success,
// whether a first outcome or a "Sync now" is awaited, and the one dialog
// for what the user asked. Lives on the session's thread; it reads nothing
// from the disk, and tells the observer only when the status changed.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "session/observer.h"
#include "session/status.h"

namespace cartly {

class SyncStatusKeeper {
 public:
  // What the status is made of besides what is kept here, as the session
  // knows it now.
  struct Facts {
    bool connecting = false;  // a Connect runs
    bool online = false;      // the store's flag
    bool signingIn = false;   // the start-up sign-in waits or runs
    // Whether no server was ever set up; asked only while offline.
    std::function<bool()> noServer{};
    int waiting = 0;   // queued changes
    int saving = 0;    // saves not on disk yet
    int setAside = 0;  // changes set aside
  };

  explicit SyncStatusKeeper(ListSessionObserver& observer) : observer_(observer) {}

  const SyncStatus& status() const { return status_; }
  // Sets the state, the error and the counts from `facts` and what is kept
  // here, and tells the observer when anything changed.
  void update(const Facts& facts);

  // Keeps `error` as the last failure until a success; the state is
  // kNotConnected for it when `notConnected`, else kOffline. A poll's
  // failure is cleared by the next poll that gets through.
  void noteFailure(UserError error, bool notConnected, bool fromPoll = false);
  // The server answered now (a sign-in, a synchronisation, a poll or a
  // probe that reached it): the failure is over.
  void noteSuccess();
  // A synchronisation or poll succeeded now.
  void noteSynced() {
    lastSynced_ = std::chrono::system_clock::now();
    lastReached_ = lastSynced_;
  }
  const std::optional<UserError>& lastError() const { return error_; }
  bool failureFromPoll() const { return fromPoll_; }
  bool hasSynced() const { return lastSynced_.has_value(); }

  // Went online and no synchronisation has reported since.
  bool awaitingOutcome() const { return awaitingOutcome_; }
  void setAwaitingOutcome(bool awaiting) { awaitingOutcome_ = awaiting; }
  // A "Sync now" waits for its result, which is shown as a dialog.
  bool syncNowPending() const { return syncNowPending_; }
  void setSyncNowPending(bool pending) { syncNowPending_ = pending; }

  // Logs `error` and shows it as the dialog, unless one is open: what fails
  // while one is open is in the log only.
  void showUserError(UserError error);
  // The window closed the dialog; the next may be shown.
  void userErrorClosed() { dialogOpen_ = false; }

 private:
  ListSessionObserver& observer_;
  SyncStatus status_;
  // The last failure of a sign-in, Connect, synchronisation or poll; none
  // after a success.
  std::optional<UserError> error_;
  bool notConnected_ = false;  // error_ means no server to talk to
  bool fromPoll_ = false;      // error_ is a poll's
  // "Offline since" is when the server last answered (lastReached_), so
  // that it stays put however many failures follow; before it ever has in
  // this run, when the failures in error_ began.
  std::optional<std::chrono::system_clock::time_point> lastReached_;
  std::optional<std::chrono::system_clock::time_point> failingSince_;
  std::optional<std::chrono::system_clock::time_point> lastSynced_;
  bool awaitingOutcome_ = false;
  bool syncNowPending_ = false;
  bool dialogOpen_ = false;
};

}  // namespace cartly
