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

namespace {

// The items of `list` by identity (a current server's by id, others by
// text), each with its index; of items of one identity, the first. Holds
// views into `list`, which must outlive it unchanged.
class ItemIndex {
 public:
  explicit ItemIndex(const List& list) : list_(list) {
    byId_.reserve(list.items.size());
    for (size_t i = 0; i < list.items.size(); ++i) {
      const Item& item = list.items[i];
      (item.details ? byId_ : byText_).try_emplace(keyOf(item), i);
    }
  }
  // The index of the item that is `item`, if any.
  std::optional<int> find(const Item& item) const {
    const auto& index = item.details ? byId_ : byText_;
    auto it = index.find(keyOf(item));
    if (it == index.end()) return std::nullopt;
    return static_cast<int>(it->second);
  }
  const Item& at(int index) const { return list_.items[static_cast<size_t>(index)]; }

 private:
  static std::string_view keyOf(const Item& item) {
    return item.details ? std::string_view(item.details->id) : std::string_view(item.text);
  }
  const List& list_;
  std::unordered_map<std::string_view, size_t> byId_, byText_;
};

}  // namespace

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
  hooks_.answered();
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
  bool rowsChanged = false;
  for (const List& list : outcome.changed) {
    lists_.insert_or_assign(listKey(list), list);
    auto row = std::ranges::find(rows_, listKey(list), &ListRow::key);
    if (row == rows_.end()) {
      setRows(lists_);
      rowsChanged = true;
      break;
    }
    if (row->itemCount != list.items.size()) {
      row->itemCount = list.items.size();
      rowsChanged = true;
    }
  }
  if (rowsChanged) tellRows();

  const std::string key = listKey(shown_);
  auto found = std::ranges::find(outcome.changed, key, [](const List& l) { return listKey(l); });
  if (found != outcome.changed.end()) showMoved(std::move(*found));
}

void ListSession::showMoved(List next) {
  std::vector<int> changedRows;
  {
    const ItemIndex before(shown_);
    for (size_t i = 0; i < next.items.size(); ++i) {
      auto was = before.find(next.items[i]);
      if (!was || before.at(*was) != next.items[i]) changedRows.push_back(static_cast<int>(i));
    }
  }
  // Every item there, unchanged, and none more: nothing to show anew.
  const bool same = changedRows.empty() && next.items.size() == shown_.items.size() &&
                    next.name == shown_.name && next.id == shown_.id &&
                    next.details == shown_.details;
  if (!same) {
    if (editRow_) {
      std::optional<int> moved;
      if (*editRow_ >= 0 && static_cast<size_t>(*editRow_) < shown_.items.size()) {
        moved = ItemIndex(next).find(shown_.items[*editRow_]);
      }
      if (!moved) leaveEditMode();  // the item is gone from the server
      editRow_ = moved;
    }
    shown_ = std::move(next);
    observer_.shownListUpdated(shown_, changedRows, editRow_);
  }
}

}  // namespace cartly
