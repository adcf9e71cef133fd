/*
 * Plays the list server in memory for tests. Each server call takes the mutex and passes through
 * enter, which records it, may hold it at a gate and may give it an error, before the call touches
 * the lists; a guard counts it out again. A test steers this from outside by scripting failures,
 * arming gates and waiting on the same condition variable that calls notify as they come and go.
 */
#include "testing/fake_client.h"

#include <algorithm>
#include <memory>

namespace cartly {

// Needs the mutex held through `lock`. The call is recorded before the gate, so waitCalls can see
// one that is still held there.
std::optional<Error> FakeClient::enter(std::unique_lock<std::mutex>& lock, Call call) {
  calls_.push_back(std::move(call));
  // Read from the stored entry, as `call` has been moved from.
  Op op = calls_.back().op;
  maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
  changed_.notify_all();
  Gate& gate = gates_[op];
  if (gate.armed) {
    // Disarmed at once, so a single call is held and later ones of this op pass.
    gate.armed = false;
    gate.reached = true;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets other calls in; this is how maxInFlight_ can rise
    // above 1.
    changed_.wait(lock, [&] { return gate.released; });
    gate = Gate{};
  }
  auto& scripted = failures_[op];
  if (!scripted.empty()) {
    Error err = scripted.front();
    // Scripted errors are used oldest first, one per call, and come before random ones: two
    // failNext calls fail the next two calls of that op.
    scripted.pop_front();
    return err;
  }
  if (failRate_ > 0 && std::bernoulli_distribution(failRate_)(random_)) {
    return Error("fake server: connection reset");
  }
  return std::nullopt;
}

void FakeClient::leave() {
  --inFlight_;
  changed_.notify_all();
}

Result<List> FakeClient::addList(const std::string& name) {
  std::unique_lock lock(mutex_);
  auto err = enter(lock, Call{Op::kAddList, 0, name});
  // Declared after `lock`, so it is destroyed first and leave() still runs under the mutex, on the
  // early returns too.
  struct Leave {
    FakeClient* c;
    ~Leave() { c->leave(); }
  } leaving{this};
  if (err) return fail(*err);
  if (name.empty()) return fail(statusError(422));
  List created{name, "", {}, nextId_++};
  lists_[created.id] = created;
  return created;
}

Result<std::vector<List>> FakeClient::lists() {
  std::unique_lock lock(mutex_);
  auto err = enter(lock, Call{Op::kLists, 0, {}});
  struct Leave {
    FakeClient* c;
    ~Leave() { c->leave(); }
  } leaving{this};
  if (err) return fail(*err);
  std::vector<List> all;
  for (const auto& [_, l] : lists_) all.push_back(l);
  return all;
}

Result<List> FakeClient::load(int64_t id) {
  std::unique_lock lock(mutex_);
  auto err = enter(lock, Call{Op::kLoad, id, {}});
  struct Leave {
    FakeClient* c;
    ~Leave() { c->leave(); }
  } leaving{this};
  if (err) return fail(*err);
  auto it = lists_.find(id);
  if (it == lists_.end()) return List{};  // the empty list: nothing under this ID
  return it->second;
}

Status FakeClient::save(const List& list) {
  std::unique_lock lock(mutex_);
  auto err = enter(lock, Call{Op::kSave, list.id, list.name});
  struct Leave {
    FakeClient* c;
    ~Leave() { c->leave(); }
  } leaving{this};
  if (err) return fail(*err);
  auto it = lists_.find(list.id);
  // Saving never creates a list; an ID the server does not hold gets a 404.
  if (it == lists_.end()) return fail(statusError(404));
  it->second = list;
  return {};
}

Status FakeClient::reachable() {
  std::unique_lock lock(mutex_);
  auto err = enter(lock, Call{Op::kReachable, 0, {}});
  struct Leave {
    FakeClient* c;
    ~Leave() { c->leave(); }
  } leaving{this};
  if (err) return fail(*err);
  return {};
}

void FakeClient::put(const List& list) {
  std::lock_guard lock(mutex_);
  lists_[list.id] = list;
  // Keeps later addList IDs clear of this one: with nextId_ at 3, putting ID 7 makes it 8, while
  // putting ID 1 leaves it at 3.
  nextId_ = std::max(nextId_, list.id + 1);
}

void FakeClient::erase(int64_t id) {
  std::lock_guard lock(mutex_);
  lists_.erase(id);
}

std::map<int64_t, List> FakeClient::serverLists() const {
  std::lock_guard lock(mutex_);
  return lists_;
}

std::optional<List> FakeClient::list(int64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = lists_.find(id);
  if (it == lists_.end()) return std::nullopt;
  return it->second;
}

std::vector<List> FakeClient::named(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<List> out;
  for (const auto& [_, l] : lists_) {
    if (l.name == name) out.push_back(l);
  }
  return out;
}

std::vector<FakeClient::Call> FakeClient::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int FakeClient::count(Op op) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.op == op; }));
}

int FakeClient::maxInFlight() const {
  std::lock_guard lock(mutex_);
  return maxInFlight_;
}

// Only the record is emptied; scripted failures, gates and maxInFlight_ stay.
void FakeClient::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeClient::failNext(Op op, Error err) {
  std::lock_guard lock(mutex_);
  failures_[op].push_back(std::move(err));
}

Error FakeClient::statusError(int status) {
  // The status travels as a typed detail, so callers need not parse the message.
  auto detail = std::make_shared<HttpStatus>();
  detail->status = status;
  return Error("fake server: status " + std::to_string(status), std::move(detail));
}

void FakeClient::failRandomly(double p, uint32_t seed) {
  std::lock_guard lock(mutex_);
  failRate_ = p;
  // With the same seed, the same sequence of calls meets the same failures.
  random_.seed(seed);
}

void FakeClient::blockNext(Op op) {
  std::lock_guard lock(mutex_);
  // Starts from a fresh gate, forgetting an earlier release.
  gates_[op] = Gate{true, false, false};
}

bool FakeClient::waitBlocked(Op op, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // `reached` is cleared once the held call moves on, so wait before releasing. False means the
  // time ran out.
  return changed_.wait_for(lock, timeout, [&] { return gates_[op].reached; });
}

void FakeClient::release(Op op) {
  std::lock_guard lock(mutex_);
  // When this comes before the call reaches an armed gate, the call passes without waiting.
  gates_[op].released = true;
  changed_.notify_all();
}

bool FakeClient::waitCalls(const std::function<bool(const std::vector<Call>&)>& pred,
                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // pred runs with the mutex held, so it must look only at the calls it is given and not use this
  // client's methods.
  return changed_.wait_for(lock, timeout, [&] { return pred(calls_); });
}

}  // namespace cartly
