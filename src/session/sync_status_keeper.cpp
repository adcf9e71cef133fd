/*
 * Folds the session's facts and the outcomes noted here into one SyncStatus. noteFailure and
 * noteSuccess only record, so the caller has to run update afterwards for the observer to hear of
 * a change. showUserError works apart from that and lets one dialog through at a time.
 */
#include "session/sync_status_keeper.h"

#include <utility>

#include "base/log.h"

namespace cartly {

void SyncStatusKeeper::update(const Facts& facts) {
  SyncStatus next = status_;
  // While online, a pending "Sync now" outlasts noteFailure, so kConnecting hides the failure's
  // state until setSyncNowPending(false).
  if (facts.connecting ||
      (facts.online && (syncNowPending_ || facts.signingIn || awaitingOutcome_))) {
    next.state = SyncState::kConnecting;
  } else if (!facts.online) {
    // Switched off before any server was set up: there is nothing to work
    // offline from.
    const bool noServer = facts.noServer && facts.noServer();
    next.state = noServer ? SyncState::kNotConnected : SyncState::kWorkingOffline;
  } else if (error_) {
    next.state = notConnected_ ? SyncState::kNotConnected : SyncState::kOffline;
  } else if (facts.noServer && facts.noServer()) {
    next.state = SyncState::kNotConnected;
  } else {
    next.state = SyncState::kOnline;
  }
  next.lastError = error_;
  next.offlineSince = next.state != SyncState::kOffline ? std::nullopt
                      : lastReached_                    ? lastReached_
                                                        : failingSince_;
  next.lastSynced = lastSynced_;
  next.changesWaiting = facts.waiting;
  next.changesSaving = facts.saving;
  next.changesSetAside = facts.setAside;
  if (next == status_) return;
  status_ = std::move(next);
  observer_.syncStatusChanged(status_);
}

void SyncStatusKeeper::noteFailure(UserError error, bool notConnected, bool fromPoll) {
  // Tested before error_ is replaced: of failures at 10:05 and 10:10 with no success between,
  // 10:05 stays.
  if (!error_) failingSince_ = std::chrono::system_clock::now();
  error_ = std::move(error);
  notConnected_ = notConnected;
  fromPoll_ = fromPoll;
  awaitingOutcome_ = false;
}

void SyncStatusKeeper::noteSuccess() {
  error_.reset();
  failingSince_.reset();
  lastReached_ = std::chrono::system_clock::now();
  notConnected_ = false;
  fromPoll_ = false;
  awaitingOutcome_ = false;
}

void SyncStatusKeeper::showUserError(UserError error) {
  if (!error.details.empty()) logf("{}", error.details);
  if (dialogOpen_) return;
  // Set before the call, so that an observer calling userErrorClosed from inside it isn't
  // overwritten, which would block every later dialog.
  dialogOpen_ = true;
  observer_.userError(error);
}

}  // namespace cartly
