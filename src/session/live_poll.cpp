// The session's live poll: its timer, its pauses and back-off, and how what
// it brings is shown without disturbing the user.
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

bool ListSession::mayPoll() const {
  return livePoll_ && deps_.startTimer && store_ && store_->isOnline() && client_ &&
         client_.get() != pollUnsupported_ && !signingIn() && lastSynced_;
}

void ListSession::setLivePoll(bool on) {
  livePoll_ = on;
  cancelPoll();
  if (on) schedulePoll(std::chrono::milliseconds(0));
}

void ListSession::windowVisible(bool visible) {
  if (!visible) {
    if (!hiddenSince_) hiddenSince_ = deps_.now();
    return;
  }
  if (!hiddenSince_) return;
  const bool paused = deps_.now() - *hiddenSince_ >= deps_.hiddenPollGrace;
  hiddenSince_.reset();
  if (paused && !polling_) {
    // What moved while nobody looked, at once.
    cancelPoll();
    schedulePoll(std::chrono::milliseconds(0));
  }
}

void ListSession::cancelPoll() {
  ++pollEpoch_;
  pollArmed_ = false;
}

void ListSession::schedulePoll(std::chrono::milliseconds delay) {
  if (pollArmed_ || polling_ || !mayPoll()) return;
  pollArmed_ = true;
  deps_.startTimer(delay, whileAlive([this, epoch = ++pollEpoch_] {
                     if (epoch != pollEpoch_) return;
                     pollArmed_ = false;
                     pollNow();
                   }));
}

void ListSession::pollNow() {
  // Whatever stopped it starts it again: a synchronisation, going online,
  // the window showing, the setting.
  if (!mayPoll()) return;
  if (hiddenSince_ && deps_.now() - *hiddenSince_ >= deps_.hiddenPollGrace) return;
  polling_ = true;
  auto outcome = std::make_shared<Result<PollOutcome>>(PollOutcome{});
  executor_.runInBackground([store = store_, outcome] { *outcome = store->poll(); },
                            whileAlive([this, outcome] {
                              polling_ = false;
                              pollDone(*outcome);
                            }));
}

void ListSession::pollDone(Result<PollOutcome>& outcome) {
  if (!outcome) {
    if (pollFailures_++ == 0) logf("{}", outcome.error().message());
    // The server is out of reach now, whatever the last synchronisation
    // found; a poll that gets through again says so.
    if (store_->isOnline()) {
      noteFailure(describeError(outcome.error(), settings_.serverUrl().value_or("")),
                  detailOf<NotConnected>(outcome.error()) != nullptr);
      failureFromPoll_ = true;
      updateStatus();
    }
    const std::chrono::milliseconds delay =
        deps_.pollInterval * (1 << std::min(pollFailures_ - 1, 20));
    schedulePoll(std::min(
        delay, std::chrono::duration_cast<std::chrono::milliseconds>(deps_.flushInterval)));
    return;
  }
  pollFailures_ = 0;
  if (failureFromPoll_) noteSuccess();
  if (!outcome->supported) {
    pollUnsupported_ = client_.get();
    return;
  }
  if (!outcome->busy && store_->isOnline()) {
    lastSynced_ = std::chrono::system_clock::now();
    if ((outcome->unsent && !syncError_) || outcome->needsSync) store_->requestSync();
    if (!outcome->changed.empty()) applyPolled(*outcome);
  }
  updateStatus();
  schedulePoll(deps_.pollInterval);
}

void ListSession::applyPolled(PollOutcome& outcome) {
  // A save since the poll is queued against what the window showed: the
  // synchronisation it asks for brings both.
  if (!store_->showing(outcome)) {
    store_->requestSync();
    return;
  }
  // The rows of lists that moved, without reading every list again; a list
  // new here takes its place among them with one read of all.
  bool rowsChanged = false;
  for (const List& list : outcome.changed) {
    lists_.insert_or_assign(listKey(list), list);
    auto row = std::ranges::find(rows_, listKey(list), &ListRow::key);
    if (row == rows_.end()) {
      rebuildNames();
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
  if (found == outcome.changed.end()) return;
  List& next = *found;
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
                    next.name == shown_.name && next.details == shown_.details;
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
