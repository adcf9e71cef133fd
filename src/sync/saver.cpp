/*
 * Queues saves in memory and stores them through LocalState one at a time. saveLater appends to
 * the queue and wakes the writer, while save, drain and the writer all empty it through writeOne
 * under the write lock. Reports are gathered under that lock and handed to the listener after its
 * release. A save being stored stays visible in writing_, so readers of the queue still count it.
 */
#include "sync/saver.h"

#include <utility>

#include "base/log.h"

namespace cartly {

Saver::Saver(LocalState& local, bool writeBehind) : local_(local), writeBehind_(writeBehind) {
  if (writeBehind_) writer_ = std::thread([this] { run(); });
}

Saver::~Saver() {
  stop();
}

Status Saver::save(const List& list, List* saved) {
  std::vector<SaveReport> reports;
  Status st;
  {
    // Held across the loop and the save below, so an older waiting save of the same list can't
    // land on top of this newer one.
    MutexLock lock(writeMutex_);
    while (auto report = writeOne()) reports.push_back(std::move(*report));
    st = local_.save(list, saved);
    local_.refreshQueued();
  }
  tell(reports);
  return st;
}

Status Saver::saveLater(const List& list) {
  if (!writeBehind_) return save(list, nullptr);
  {
    MutexLock lock(pendingMutex_);
    // After stop, the caller stores its own save.
    if (stopping_) {
      // save takes the write lock and then this one, so holding it here would deadlock.
      lock.unlock();
      return save(list, nullptr);
    }
    // Only the last entry is compared: A, A leaves one entry, but A, B, A leaves three, which
    // keeps the order asked.
    if (!pending_.empty() && listKey(*pending_.back()) == listKey(list)) {
      pending_.back() = std::make_shared<const List>(list);
    } else {
      pending_.push_back(std::make_shared<const List>(list));
    }
  }
  pendingChanged_.notifyAll();
  return {};
}

size_t Saver::pendingCount() {
  MutexLock lock(pendingMutex_);
  return pending_.size() + (writing_ ? 1 : 0);
}

bool Saver::busy() {
  MutexLock lock(pendingMutex_);
  return !pending_.empty() || writing_;
}

std::optional<SaveReport> Saver::writeOne() {
  std::shared_ptr<const List> next;
  {
    MutexLock lock(pendingMutex_);
    if (pending_.empty()) return std::nullopt;
    // Set under the same lock as the pop, so busy never sees the save in neither place.
    next = writing_ = std::move(pending_.front());
    pending_.pop_front();
  }
  const List& list = *next;
  SaveReport report{.status = local_.save(list, nullptr), .listName = list.name};
  if (!report.status) logf("saving {}: {}", list.name, report.status.error().message());
  // Before writing_ is cleared, so whoever finds the saver idle also finds the queue length up to
  // date.
  local_.refreshQueued();
  {
    MutexLock lock(pendingMutex_);
    writing_.reset();
  }
  pendingChanged_.notifyAll();
  return report;
}

void Saver::tell(const std::vector<SaveReport>& reports) {
  if (reports.empty()) return;
  SaveListener listener;
  {
    MutexLock lock(listenerMutex_);
    listener = listener_;
  }
  if (!listener) return;
  for (const SaveReport& report : reports) listener(report);
}

void Saver::drain() {
  std::vector<SaveReport> reports;
  {
    MutexLock lock(writeMutex_);
    while (auto report = writeOne()) reports.push_back(std::move(*report));
  }
  tell(reports);
}

void Saver::run() {
  for (;;) {
    {
      MutexLock lock(pendingMutex_);
      pendingChanged_.wait(
          pendingMutex_, [&]() REQUIRES(pendingMutex_) { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping, with nothing left
    }
    std::vector<SaveReport> reports;
    {
      MutexLock write(writeMutex_);
      // Another thread may have emptied the queue since the wait, so there may be nothing to
      // store.
      if (auto report = writeOne()) reports.push_back(std::move(*report));
    }
    tell(reports);
  }
}

void Saver::stop() {
  {
    MutexLock lock(pendingMutex_);
    stopping_ = true;
  }
  pendingChanged_.notifyAll();
  {
    MutexLock join(joinMutex_);
    // The writer stores what waits before it ends; a save asked after this
    // is stored by the drain below.
    if (writer_.joinable() && std::this_thread::get_id() != writer_.get_id()) writer_.join();
  }
  drain();
}

void Saver::setListener(SaveListener listener) {
  MutexLock lock(listenerMutex_);
  listener_ = std::move(listener);
}

std::vector<std::shared_ptr<const List>> Saver::waitingDuring(const std::function<void()>& read) {
  std::vector<std::shared_ptr<const List>> waiting;
  MutexLock lock(pendingMutex_);
  // Older than everything in pending_, so it goes first; Store::lists lets the later entry of a
  // key win.
  if (writing_) waiting.push_back(writing_);
  waiting.insert(waiting.end(), pending_.begin(), pending_.end());
  read();
  return waiting;
}

bool Saver::ifIdle(const std::function<bool()>& then) {
  // A save asked since what is about to be shown, stored or not, was made
  // from what the window showed before it.
  MutexLock lock(pendingMutex_);
  // `then` runs under the pending lock, so it must not call back into saveLater, busy or
  // pendingCount.
  if (!pending_.empty() || writing_) return false;
  return then();
}

}  // namespace cartly
