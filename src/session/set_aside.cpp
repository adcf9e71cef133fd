/*
 * Keeps the session's copy of the changes the database set aside and works off the user's answers
 * to them in the order given. An answer waits in a queue until the one before it has come back;
 * its database work then runs in the background, and the continuation reports through the hooks,
 * takes the freshly read changes and starts the next.
 */
#include "session/set_aside.h"

#include <algorithm>
#include <utility>

#include "base/log.h"

namespace cartly {

SetAsideChanges::SetAsideChanges(std::shared_ptr<Db> db, SessionExecutor& executor,
                                 ListSessionObserver& observer, Hooks hooks)
    : db_(std::move(db)), executor_(executor), observer_(observer), hooks_(std::move(hooks)) {}

void SetAsideChanges::read() {
  take(db_->setAsideChanges());
}

void SetAsideChanges::take(Result<std::vector<SetAsideChange>> read) {
  if (!read) {
    logf("reading the changes set aside: {}", read.error().message());
    return;
  }
  // Compares ids in order only: a change that kept its id but differs elsewhere replaces the copy
  // without a call to the observer.
  const bool same =
      std::ranges::equal(*read, changes_, {}, &SetAsideChange::id, &SetAsideChange::id);
  changes_ = std::move(*read);
  if (!same) observer_.setAsideChanged(changes_);
}

void SetAsideChanges::tryAgain(const std::string& id) {
  // Captures the shared pointers, not `this`, since the work runs off the session's thread and may
  // outlast this object.
  enqueue(Failure::kTryAgain, id, [db = db_, store = store_, id](Outcome& out) {
    out.done = db->retrySetAside(id);
    if (!out.done) return;
    store->recountQueue();
    // Its list is as the kept copy has it now.
    out.lists = store->lists();
    store->requestSync();
  });
}

void SetAsideChanges::discard(const std::string& id) {
  enqueue(Failure::kDiscard, id,
          [db = db_, id](Outcome& out) { out.done = db->discardSetAside(id); });
}

void SetAsideChanges::enqueue(Failure failure, std::string id, Work work) {
  waiting_.push_back({failure, std::move(id), std::move(work)});
  if (!running_) runNext();
}

void SetAsideChanges::runNext() {
  if (waiting_.empty()) return;
  running_ = true;
  Answer answer = std::move(waiting_.front());
  waiting_.pop_front();
  // The name its message gives the change, as the user saw it.
  auto found = std::ranges::find(changes_, answer.id, &SetAsideChange::id);
  // Looked up before the work runs, as the change may be gone afterwards; empty when the id is
  // already unknown.
  std::string listName = found == changes_.end() ? std::string() : found->listName;
  auto out = std::make_shared<Outcome>();
  executor_.runInBackground(
      [db = db_, work = std::move(answer.work), out] {
        work(*out);
        // Read after failed work too, so that the copy follows the database either way.
        out->changes = db->setAsideChanges();
      },
      alive_.wrap([this, out, failure = answer.failure, listName = std::move(listName)] {
        running_ = false;
        if (!out->done) hooks_.showError(localError(failure, listName, out->done.error()));
        if (out->lists) hooks_.listsRead(std::move(*out->lists));
        take(std::move(out->changes));
        hooks_.changed();
        runNext();
      }));
}

}  // namespace cartly
