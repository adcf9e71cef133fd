// A scripted in-memory list server for the store's tests. It keeps lists by
// ID, records every call, and fails or blocks on demand: a blocked call waits
// inside the client until the test releases it. Safe from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sync/client.h"

namespace cartly {

class FakeClient : public Client {
 public:
  enum class Op { kAddList, kLists, kLoad, kSave, kReachable };

  struct Call {
    Op op;
    int64_t id = 0;    // Load, Save
    std::string name;  // addList, Save
  };

  Result<List> addList(const std::string& name) override;
  Result<std::vector<List>> lists() override;
  Result<List> load(int64_t id) override;
  Status save(const List& list) override;
  // Answers at once, unless a failure or a block is scripted for kReachable.
  Status reachable() override;

  // --- The server's state.
  // Puts a list under its ID (as if someone else had saved it); IDs handed out
  // by addList start above the highest ID ever put.
  void put(const List& list);
  // Removes list `id`, as if someone else had deleted it.
  void erase(int64_t id);
  // The lists by ID.
  std::map<int64_t, List> serverLists() const;
  std::optional<List> list(int64_t id) const;
  // The lists named `name`, in ID order.
  std::vector<List> named(const std::string& name) const;

  // --- Calls.
  std::vector<Call> calls() const;
  int count(Op op) const;
  // The most calls that were ever inside the client at once.
  int maxInFlight() const;
  void clearCalls();

  // --- Faults. Scripted failures are used up in order, one per call of `op`,
  // before the random ones are considered. A failed call changes nothing.
  void failNext(Op op, Error err);
  // An error carrying an HTTP status, as the REST client reports a refusal.
  static Error statusError(int status);
  // Every call fails with a transient error (no status) with probability `p`.
  void failRandomly(double p, uint32_t seed);

  // --- Blocking. The next call of `op` stops inside the client until
  // release(op); waitBlocked tells whether it got there within `timeout`.
  void blockNext(Op op);
  bool waitBlocked(Op op, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void release(Op op);
  // Waits until `pred` (evaluated under the fake's lock after every call)
  // holds, or the timeout passes.
  bool waitCalls(const std::function<bool(const std::vector<Call>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct Gate {
    bool armed = false;
    bool reached = false;
    bool released = false;
  };
  // Records the call, then blocks or fails as scripted. Returns the error to
  // give, if any. Takes and gives back `lock`.
  std::optional<Error> enter(std::unique_lock<std::mutex>& lock, Call call);
  void leave();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int64_t, List> lists_;
  int64_t nextId_ = 1;
  std::vector<Call> calls_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  std::map<Op, std::deque<Error>> failures_;
  double failRate_ = 0;
  std::mt19937 random_;
  std::map<Op, Gate> gates_;
};

}  // namespace cartly
