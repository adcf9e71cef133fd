// The session's side of synchronisation: the online state, the sync status,
// the store listener's work and the lists gone from the server.
#include <algorithm>
#include <utility>

#include "base/log.h"
#include "session/list_session.h"
#include "sync/identity.h"

namespace cartly {

namespace {

// The list shown when the store holds no list of the chosen name.
List emptyList() {
  List list;
  list.id = 0;
  return list;
}

}  // namespace

// --- the sync status and the user's dialogs ----------------------------------------

void ListSession::userErrorClosed() {
  status_.userErrorClosed();
}

void ListSession::updateStatus() {
  status_.update(
      {.connecting = connector_.connecting(),
       .online = store_->isOnline(),
       .signingIn = signingIn(),
       .noServer =
           [this] { return !connector_.client() && settings_.serverUrl().value_or("?").empty(); },
       .waiting = static_cast<int>(store_->queuedLength()),
       .saving = static_cast<int>(store_->savesPending()),
       .setAside = static_cast<int>(setAside_.changes().size())});
  probe_.schedule();
}

bool ListSession::mayProbe() const {
  if (!store_ || !store_->isOnline() || !connector_.client() || connecting()) return false;
  const SyncStatus& status = status_.status();
  if (status.state != SyncState::kOffline || !status.lastError) return false;
  // A server that answered and refused will answer the question too: only
  // silence is worth asking about.
  const ErrorCause cause = status.lastError->cause;
  return cause == ErrorCause::kUnreachable || cause == ErrorCause::kTimeout;
}

// --- online state -----------------------------------------------------------------

void ListSession::toggleOnline(bool online) {
  // Until its first synchronisation reports, nothing is known of the server.
  status_.setAwaitingOutcome(online && (status_.awaitingOutcome() || !store_->isOnline()));
  store_->setOnline(online);
  if (!online) status_.setSyncNowPending(false);
  // The start-up sign-in asks for a synchronisation once it has a client.
  if (!signingIn()) store_->requestSync();
  updateStatus();
}

void ListSession::flipOnline() {
  auto current = settings_.online();
  if (!current) {
    logf("online: error getting network status: {}", current.error().message());
    // The mark may have moved on its own (a menu's check mark flips when
    // clicked); it shows the store's state again.
    setOnlineMark(store_->isOnline());
    return;
  }
  setOnlineMark(!*current);
  (void)settings_.setOnline(onlineMark_);
  toggleOnline(onlineMark_);
}

void ListSession::syncNow() {
  (void)settings_.setOnline(true);
  setOnlineMark(true);
  // Its result, which the listener brings, is shown if it fails.
  status_.setSyncNowPending(true);
  toggleOnline(true);
}

// --- Connect ------------------------------------------------------------------------

void ListSession::connect(const std::string& url, const std::string& user,
                          const std::string& password) {
  connector_.connect(url, user, password);
}

void ListSession::cancelConnect() {
  connector_.cancel();
}

// --- the store listener ----------------------------------------------------------

void ListSession::storeListener(const Status& result) {
  if (!syncEnded(result)) return;
  showStoredLists(readLists());
}

void ListSession::syncReported(const SyncReport& report) {
  const bool succeeded = syncEnded(report.status);
  // Even a synchronisation whose result is dropped or failed may have
  // brought lists: what the store holds now is shown.
  if (report.listsRead) applyReport(report);
  if (succeeded) updateStatus();
}

bool ListSession::syncEnded(const Status& result) {
  if (connector_.droppingCancelledSync()) {
    logf("a cancelled Connect's synchronisation ended: {}",
         result ? std::string("ok") : result.error().message());
    return false;
  }
  // A synchronisation is what sets changes aside.
  setAside_.read();
  if (!result && signingIn()) {
    // The offline client's answer while the start-up signs in says nothing.
    logf("{}", result.error().message());
    return false;
  }
  const bool asked = status_.syncNowPending();
  status_.setSyncNowPending(false);
  if (!result && detailOf<SignInRefused>(result.error()) != nullptr) {
    // The server refused the password on a renewal: trying again at each
    // flush could lock the account. Nothing goes out until the user
    // connects again.
    connector_.passwordRefused();
    if (asked) status_.showUserError(*status_.lastError());
    updateStatus();
    return false;
  }
  if (!result) {
    // After a start-up that could not sign in, why it could not is the news.
    if (const auto& why = connector_.signInError()) {
      status_.noteFailure(*why, why->cause == ErrorCause::kBadCredentials || !connector_.client());
    } else {
      status_.noteFailure(describeError(result.error(), settings_.serverUrl().value_or("")),
                          detailOf<NotConnected>(result.error()) != nullptr);
    }
    if (asked) {
      status_.showUserError(*status_.lastError());
    } else if (!status_.lastError()->details.empty() &&
               status_.lastError()->failure != Failure::kNoServer &&
               status_.lastError()->details != lastLogged_) {
      // (No server at all is no news for the log: a first start is online,
      // with nothing to talk to until the user connects. The same failure
      // flush after flush is said once, until something else happens.)
      lastLogged_ = status_.lastError()->details;
      logf("{}", lastLogged_);
    }
    updateStatus();
    return false;
  }
  status_.noteSuccess();
  status_.noteSynced();
  lastLogged_.clear();
  poll_.scheduleNext();
  return true;
}

void ListSession::showStoredLists(const std::map<std::string, List>& lists) {
  setRows(lists);
  auto selected = settings_.selectedList();
  if (!selected) {
    // The rows are new either way: the rows drawn must be the rows a tap
    // chooses from.
    logf("failure to get current list name: {}", selected.error().message());
    tellRows();
    updateStatus();
    return;
  }
  if (!selected->empty()) {
    const List* found = findList(lists, *selected);
    shown_.show(found ? *found : emptyList());
  }
  tellRows();
  observer_.shownListChanged(shown_.list());
  updateStatus();
}

void ListSession::applyReport(const SyncReport& report) {
  const bool moved = !report.changed.empty() || !report.removedKeys.empty();
  // A save since the report was made is measured against what the window
  // shows; the synchronisation asked for brings both.
  if (moved && !store_->showing(report)) {
    store_->requestSync();
    return;
  }
  if (moved) {
    for (const std::string& key : report.removedKeys) lists_.erase(key);
    for (const List& list : report.changed) lists_.insert_or_assign(listKey(list), list);
    setRows(lists_);
  }
  // The rows drawn are the rows a tap chooses from, after every
  // synchronisation.
  tellRows();

  if (canAddItem()) {
    const std::string shownKey = listKey(shownList());
    auto next =
        std::ranges::find(report.changed, shownKey, [](const List& l) { return listKey(l); });
    if (next != report.changed.end()) {
      shown_.moved(*next);
    } else if (std::ranges::find(report.removedKeys, shownKey) != report.removedKeys.end()) {
      showList(emptyList());
    }
    return;
  }
  // The list the user chose may have come since.
  auto selected = settings_.selectedList();
  if (!selected) {
    logf("failure to get current list name: {}", selected.error().message());
    return;
  }
  if (!selected->empty()) {
    const List* found = findList(lists_, *selected);
    if (found) shown_.show(*found);
  }
  observer_.shownListChanged(shown_.list());
}

// --- lists gone from the server ----------------------------------------------------

void ListSession::goneList(const List& lastCopy, const std::vector<Item>& unsent) {
  goneLists_.insert_or_assign(lastCopy.name, lastCopy);
  std::vector<std::string> texts;
  texts.reserve(unsent.size());
  for (const Item& item : unsent) texts.push_back(item.text);
  observer_.goneListFound(lastCopy.name, texts);
}

void ListSession::recreateGoneList(const std::string& name, bool recreate) {
  auto gone = goneLists_.find(name);
  if (gone == goneLists_.end()) return;
  List list = std::move(gone->second);
  goneLists_.erase(gone);
  if (!recreate) return;
  const std::string wasKey = listKey(list);
  list.id = -1;  // a new list on the server
  // Of a current server: no identity there yet, a marker of its own, and
  // every item with its whole structure.
  if (list.details) {
    list.details = ListDetails{.marker = newUuid()};
    for (Item& item : list.items) giveNewItemIdentity(list, item);
  }
  // Saved by the writer: the key is the marker's, known now.
  if (auto st = store_->saveLater(list); !st) {
    status_.showUserError(localError(Failure::kSaveRecreatedList, name, st.error()));
  }
  lists_.insert_or_assign(listKey(list), list);
  if (std::ranges::none_of(rows_, [&](const ListRow& row) { return row.key == listKey(list); })) {
    appendRow(list);
    tellRows();
  }
  if (std::string selected = settings_.selectedList().value_or("");
      selected == wasKey || selected == name) {
    (void)settings_.setSelectedList(listKey(list));
    showList(list);
  }
  store_->requestSync();
  updateStatus();
}

}  // namespace cartly

namespace cartly {

void ListSession::tryAgain(const std::string& id) {
  setAside_.tryAgain(id);
}

void ListSession::discard(const std::string& id) {
  setAside_.discard(id);
}

}  // namespace cartly
