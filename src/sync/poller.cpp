#include "sync/poller.h"

#include "lists/item_order.h"

namespace cartly {

Poller::Poller(Synchroniser& rounds, Saver& saver, LocalState& local,
               const std::atomic<bool>& online)
    : rounds_(rounds), saver_(saver), local_(local), online_(online) {}

Result<PollOutcome> Poller::poll() {
  if (!online_.load()) return PollOutcome{};
  if (!rounds_.tryBegin()) return PollOutcome{.busy = true};
  auto outcome = steps();
  rounds_.end();
  return outcome;
}

Result<PollOutcome> Poller::steps() {
  const uint64_t savesAtStart = local_.saves();
  auto moved = rounds_.client()->changedLists();
  if (!moved) return fail(errorf("looking for changed lists: {}", moved.error()));
  PollOutcome outcome;
  if (!*moved) {
    outcome.supported = false;
    return outcome;
  }
  // A save still on its way to the disk counts as unsent: it is measured
  // against the copies the poll would replace.
  outcome.unsent = saver_.busy();
  auto queued = local_.db().queueLength();
  if (!queued) return fail(errorf("looking for changed lists: {}", queued.error()));
  outcome.unsent = outcome.unsent || *queued > 0;
  if (outcome.unsent || (*moved)->empty()) return outcome;

  local_.storePolled(**moved, savesAtStart, outcome);
  for (List& list : outcome.changed) sortItems(list);
  return outcome;
}

}  // namespace cartly
