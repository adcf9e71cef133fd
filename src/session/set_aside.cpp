// The session's side of the changes the database set aside: reading them,
// trying one again and discarding one.
#include <algorithm>

#include "base/log.h"
#include "session/list_session.h"

namespace cartly {

void ListSession::readSetAside() {
  auto read = db_->setAsideChanges();
  if (!read) {
    logf("reading the changes set aside: {}", read.error().message());
    return;
  }
  const bool same =
      std::ranges::equal(*read, setAside_, {}, &SetAsideChange::id, &SetAsideChange::id);
  setAside_ = std::move(*read);
  if (!same) observer_.setAsideChanged(setAside_);
}

std::string ListSession::setAsideSubject(const std::string& id) const {
  auto found = std::ranges::find(setAside_, id, &SetAsideChange::id);
  if (found == setAside_.end() || found->listName.empty()) return "a list";
  return "the list " + found->listName;
}

void ListSession::tryAgain(const std::string& id) {
  if (Status retried = db_->retrySetAside(id); !retried) {
    showUserError(localError(
        fmt::format("Couldn't try the change to {} again.", setAsideSubject(id)), retried.error()));
  } else {
    store_->recountQueue();
    // Its list is as the kept copy has it now.
    readLists();
    store_->requestSync();
  }
  readSetAside();
  updateStatus();
}

void ListSession::discard(const std::string& id) {
  if (Status discarded = db_->discardSetAside(id); !discarded) {
    showUserError(localError(fmt::format("Couldn't discard the change to {}.", setAsideSubject(id)),
                             discarded.error()));
  }
  readSetAside();
  updateStatus();
}

}  // namespace cartly
