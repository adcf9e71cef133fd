// The light look at the server between synchronisations: asks the client
// which lists moved since it last read them and, while no change waits in
// the queue or on its way to it, puts the server's copy of each in place of
// both local copies, as a synchronisation would.
//
// Contract: runs on the caller's thread, one poll or round at a time: it
// only tries the round lock (Synchroniser), and while a round runs it sends
// nothing (that round brings what moved). It holds the state lock only to
// store what it read (LocalState::storePolled), never across the server
// call. A failed read changes nothing here.
#pragma once

#include <atomic>

#include "base/error.h"
#include "sync/local_state.h"
#include "sync/outcomes.h"
#include "sync/saver.h"
#include "sync/synchroniser.h"

namespace cartly {

class Poller {
 public:
  // `online` says whether polls talk to the server at all.
  Poller(Synchroniser& rounds, Saver& saver, LocalState& local, const std::atomic<bool>& online);
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // See Store::poll.
  Result<PollOutcome> poll();

 private:
  Result<PollOutcome> steps();

  Synchroniser& rounds_;
  Saver& saver_;
  LocalState& local_;
  const std::atomic<bool>& online_;
};

}  // namespace cartly
