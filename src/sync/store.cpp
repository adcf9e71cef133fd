#include "sync/store.h"

#include <utility>

#include "lists/item_order.h"
#include "sync/local_state.h"
#include "sync/poller.h"
#include "sync/saver.h"
#include "sync/sync_loop.h"
#include "sync/synchroniser.h"

namespace cartly {

// The parts, built in the order they rely on each other and let go in the
// reverse order; the loop starts last, once everything it calls is in place.
struct Store::Impl {
  Impl(Store& owner, std::shared_ptr<Client> client, std::shared_ptr<Db> db,
       const StoreOptions& options)
      : local(std::move(db), owner.queued_),
        saver(local, options.writeBehind),
        rounds(local, saver, std::move(client), owner.online_),
        poller(rounds, saver, local, owner.online_) {}

  LocalState local;
  Saver saver;
  Synchroniser rounds;
  Poller poller;
  std::unique_ptr<SyncLoop> loop;
};

Store::Store(std::shared_ptr<Client> client, std::shared_ptr<Db> db, StoreOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(client), std::move(db), options)) {
  impl_->local.refreshQueued();
  impl_->loop = std::make_unique<SyncLoop>(options.flushInterval,
                                           [impl = impl_.get()] { (void)impl->rounds.run(); });
}

Store::~Store() {
  bye();
}

Status Store::save(const List& list, List* saved) {
  return impl_->saver.save(list, saved);
}

Status Store::saveLater(const List& list) {
  return impl_->saver.saveLater(list);
}

size_t Store::savesPending() {
  return impl_->saver.pendingCount();
}

void Store::recountQueue() {
  impl_->local.refreshQueued();
}

void Store::waitForSaves() {
  impl_->saver.drain();
}

Status Store::syncNow() {
  return impl_->rounds.run();
}

Result<PollOutcome> Store::poll() {
  return impl_->poller.poll();
}

bool Store::showing(const PollOutcome& outcome) {
  std::vector<std::string> keys;
  keys.reserve(outcome.changed.size());
  for (const List& list : outcome.changed) keys.push_back(listKey(list));
  if (impl_->saver.ifIdle([&] { return impl_->local.showing(outcome.revision, keys); }))
    return true;
  impl_->local.oweToWindow(keys);
  return false;
}

bool Store::showing(const SyncReport& report) {
  std::vector<std::string> keys = report.removedKeys;
  for (const List& list : report.changed) keys.push_back(listKey(list));
  // Called on the window's thread, which must not wait for a round or a
  // save storing meanwhile: a false answer only keeps the window's copies.
  if (impl_->saver.ifIdle(
          [&] { return impl_->local.showingWithoutWaiting(report.revision, keys); }))
    return true;
  impl_->local.oweToWindow(keys);
  return false;
}

void Store::requestSync() {
  impl_->loop->request();
}

std::map<std::string, List> Store::lists() {
  std::vector<List> lists;
  // No waiting save is stored while "cache" is read, so each shows once:
  // as read, or as it waits.
  auto waiting = impl_->saver.waitingDuring([&] { lists = impl_->local.listsForWindow(); });
  for (const auto& l : waiting) lists.push_back(*l);
  std::map<std::string, List> byKey;
  for (auto& l : lists) {
    sortItems(l);
    std::string key = listKey(l);
    byKey.insert_or_assign(std::move(key), std::move(l));
  }
  return byKey;
}

void Store::setListener(Listener listener) {
  impl_->rounds.setListener(std::move(listener));
}

void Store::setReportListener(ReportListener listener) {
  impl_->rounds.setReportListener(std::move(listener));
}

void Store::setSaveListener(SaveListener listener) {
  impl_->saver.setListener(std::move(listener));
}

void Store::setGoneListener(GoneListener listener) {
  impl_->rounds.setGoneListener(std::move(listener));
}

void Store::setClient(std::shared_ptr<Client> client) {
  impl_->rounds.setClient(std::move(client));
}

void Store::bye() {
  // No pass starts from here on; the writer ends once what waits is stored,
  // and the loop after the pass in progress.
  impl_->loop->askStop();
  impl_->saver.stop();
  impl_->loop->stop();
}

std::shared_ptr<Store> newStore(std::shared_ptr<Client> client, std::shared_ptr<Db> db,
                                StoreOptions options) {
  return std::shared_ptr<Store>(new Store(std::move(client), std::move(db), options));
}

}  // namespace cartly
