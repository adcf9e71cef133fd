// The session's part for the changes the database set aside: the list of
// them as last read, and the user's answers (try one again, discard one).
// Lives on the session's thread; the database work of an answer runs off
// it, one answer at a time in the order given, and its outcome comes back
// through the executor. A failure is a UserError handed to `showError`;
// nothing here throws or blocks.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/alive.h"
#include "session/executor.h"
#include "session/observer.h"
#include "sync/db.h"
#include "sync/store.h"

namespace cartly {

class SetAsideChanges {
 public:
  // What an answer hands back to the session, on its thread.
  struct Hooks {
    std::function<void(UserError)> showError;
    // The counts may have moved: the session updates its status.
    std::function<void()> changed;
    // A change tried again put its kept copies back: the lists as the store
    // now holds them, read off the session's thread.
    std::function<void(std::map<std::string, List>)> listsRead;
  };

  SetAsideChanges(std::shared_ptr<Db> db, SessionExecutor& executor, ListSessionObserver& observer,
                  Hooks hooks);

  // The store the answers recount and wake; set once, at the start.
  void attach(std::shared_ptr<Store> store) { store_ = std::move(store); }

  // The changes set aside, as last read.
  const std::vector<SetAsideChange>& changes() const { return changes_; }
  // An answer's work is waiting or running.
  bool busy() const { return running_ || !waiting_.empty(); }

  // Reads the changes on this thread and tells the observer when they are
  // others than before; a failed read is logged and keeps the last.
  void read();
  // Puts the kept copies of change `id` back, queues it again and asks for
  // a synchronisation.
  void tryAgain(const std::string& id);
  // Forgets change `id` and what it kept.
  void discard(const std::string& id);

 private:
  // What one answer's work found, off the thread.
  struct Outcome {
    Status done{};
    Result<std::vector<SetAsideChange>> changes = std::vector<SetAsideChange>{};
    std::optional<std::map<std::string, List>> lists{};
  };
  using Work = std::function<void(Outcome&)>;
  void enqueue(Failure failure, std::string id, Work work);
  void runNext();
  void take(Result<std::vector<SetAsideChange>> read);

  std::shared_ptr<Db> db_;
  SessionExecutor& executor_;
  ListSessionObserver& observer_;
  Hooks hooks_;
  std::shared_ptr<Store> store_;
  std::vector<SetAsideChange> changes_;
  struct Answer {
    Failure failure;
    std::string id;
    Work work;
  };
  std::deque<Answer> waiting_;
  bool running_ = false;
  AliveToken alive_;
};

}  // namespace cartly
