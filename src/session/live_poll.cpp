// The live poll's pace (LivePoll), and how the session shows what a poll
// brings without disturbing the user.
#include "session/live_poll.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/log.h"
#include "session/list_session.h"

namespace cartly {

namespace {}  // namespace

LivePoll::LivePoll(SessionExecutor& executor, Options options, Hooks hooks)
    : executor_(executor), options_(std::move(options)), hooks_(std::move(hooks)) {}

bool LivePoll::mayPoll() const {
  return on_ && options_.startTimer && store_ && hooks_.ready() && hooks_.client() != unsupported_;
}

void LivePoll::setOn(bool on) {
  on_ = on;
  cancel();
  if (on) schedule(std::chrono::milliseconds(0));
}

void LivePoll::windowVisible(bool visible) {
  if (!visible) {
    if (!hiddenSince_) hiddenSince_ = options_.now();
    return;
  }
  if (!hiddenSince_) return;
  const bool paused = options_.now() - *hiddenSince_ >= options_.hiddenGrace;
  hiddenSince_.reset();
  if (paused && !polling_) {
    // What moved while nobody looked, at once.
    cancel();
    schedule(std::chrono::milliseconds(0));
  }
}

void LivePoll::cancel() {
  ++epoch_;
  armed_ = false;
}

void LivePoll::schedule(std::chrono::milliseconds delay) {
  if (armed_ || polling_ || !mayPoll()) return;
  armed_ = true;
  options_.startTimer(delay, alive_.wrap([this, epoch = ++epoch_] {
    if (epoch != epoch_) return;
    armed_ = false;
    pollNow();
  }));
}

void LivePoll::pollNow() {
  // Whatever stopped it starts it again: a synchronisation, going online,
  // the window showing, the setting.
  if (!mayPoll()) return;
  if (hiddenSince_ && options_.now() - *hiddenSince_ >= options_.hiddenGrace) return;
  polling_ = true;
  auto outcome = std::make_shared<Result<PollOutcome>>(PollOutcome{});
  executor_.runInBackground([store = store_, outcome] { *outcome = store->poll(); },
                            alive_.wrap([this, outcome] {
                              polling_ = false;
                              done(*outcome);
                            }));
}

void LivePoll::done(Result<PollOutcome>& outcome) {
  if (!outcome) {
    if (failures_++ == 0) logf("{}", outcome.error().message());
    hooks_.failed(outcome.error());
    const std::chrono::milliseconds delay = options_.interval * (1 << std::min(failures_ - 1, 20));
    schedule(std::min(delay, options_.maxInterval));
    return;
  }
  failures_ = 0;
  // A poll that found a synchronisation running sent nothing: it says
  // nothing of the server.
  if (!outcome->busy) hooks_.answered();
  if (!outcome->supported) {
    unsupported_ = hooks_.client();
    return;
  }
  hooks_.brought(*outcome);
  scheduleNext();
}

// --- what the session does with a poll -------------------------------------------

void ListSession::setLivePoll(bool on) {
  poll_.setOn(on);
}

void ListSession::windowVisible(bool visible) {
  poll_.windowVisible(visible);
}

bool ListSession::mayPoll() const {
  return store_ && store_->isOnline() && connector_.client() && !signingIn() && status_.hasSynced();
}

void ListSession::pollFailed(const Error& error) {
  // The server is out of reach now, whatever the last synchronisation
  // found; a poll that gets through again says so.
  if (!store_->isOnline()) return;
  if (detailOf<SignInRefused>(error) != nullptr) {
    // The server refused the password on a renewal: as after a
    // synchronisation, nothing goes out until the user connects again.
    connector_.passwordRefused();
    updateStatus();
    return;
  }
  status_.noteFailure(describeError(error, settings_.serverUrl().value_or("")),
                      detailOf<NotConnected>(error) != nullptr, /*fromPoll=*/true);
  updateStatus();
}

void ListSession::pollBrought(PollOutcome& outcome) {
  if (!outcome.busy && store_->isOnline()) {
    status_.noteSynced();
    if ((outcome.unsent && !status_.lastError()) || outcome.needsSync) store_->requestSync();
    if (!outcome.changed.empty()) applyPolled(outcome);
  }
  updateStatus();
}

void ListSession::applyPolled(PollOutcome& outcome) {
  // A save since the poll is queued against what the window showed: the
  // synchronisation it asks for brings both.
  if (!store_->showing(outcome)) {
    store_->requestSync();
    return;
  }
  // The rows of lists that moved, without reading every list again; a list
  // new here takes its place among them.
  for (const List& list : outcome.changed) lists_.insert_or_assign(listKey(list), list);
  bool rowsChanged = false;
  for (const List& list : outcome.changed) {
    auto row = std::ranges::find(rows_, listKey(list), &ListRow::key);
    if (row == rows_.end()) {
      setRows(lists_);
      rowsChanged = true;
      break;
    }
    // Its counts and first items, as the row shows them.
    ListRow next = rowOf(list);
    next.sharedName = row->sharedName;
    if (next != *row) {
      *row = std::move(next);
      rowsChanged = true;
    }
  }
  if (rowsChanged) tellRows();

  const std::string key = listKey(shownList());
  auto found = std::ranges::find(outcome.changed, key, [](const List& l) { return listKey(l); });
  if (found != outcome.changed.end()) shown_.moved(std::move(*found));
}

}  // namespace cartly
