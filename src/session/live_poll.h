// The session's part for the live poll's pace: its timer, one Store::poll
// at a time off the session's thread, the back-off while the server fails,
// the pause while the window is hidden, and the client found unable to tell
// what moved. What a poll brings, and what a failure means for the status,
// the session decides (Hooks). Lives on the session's thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "session/alive.h"
#include "session/executor.h"
#include "sync/client.h"
#include "sync/store.h"

namespace cartly {

class LivePoll {
 public:
  struct Options {
    // Runs `fn` on the session's thread after `delay`. Unset: no poll.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> startTimer;
    std::chrono::milliseconds interval{};     // while the server answers
    std::chrono::milliseconds maxInterval{};  // the longest back-off
    std::chrono::milliseconds hiddenGrace{};  // hidden this long: no poll until shown
    std::function<std::chrono::steady_clock::time_point()> now;
  };
  struct Hooks {
    // Whether the session may poll now (online, signed in, synchronised
    // once); the client it would poll with.
    std::function<bool()> ready;
    std::function<const Client*()> client;
    // A poll failed; the next waits twice as long as the last.
    std::function<void(const Error&)> failed;
    // A poll got through to the server (before anything else is told of
    // it); one that found a synchronisation running did not.
    std::function<void()> answered;
    // What a poll of a server that can tell brought.
    std::function<void(PollOutcome&)> brought;
  };

  LivePoll(SessionExecutor& executor, Options options, Hooks hooks);
  void attach(std::shared_ptr<Store> store) { store_ = std::move(store); }

  void setOn(bool on);
  bool on() const { return on_; }
  void windowVisible(bool visible);
  // A poll waits for its timer or runs.
  bool pending() const { return armed_ || polling_; }
  // Starts the timer for `delay` unless one waits, a poll runs or polling
  // may not start now.
  void schedule(std::chrono::milliseconds delay);
  void scheduleNext() { schedule(options_.interval); }

 private:
  bool mayPoll() const;
  void cancel();
  void pollNow();
  void done(Result<PollOutcome>& outcome);

  SessionExecutor& executor_;
  Options options_;
  Hooks hooks_;
  std::shared_ptr<Store> store_;
  bool on_ = true;
  bool armed_ = false;    // the timer runs
  bool polling_ = false;  // a poll runs off the thread
  int epoch_ = 0;         // a timer started before the last cancel does nothing
  int failures_ = 0;      // failed polls in a row
  // The client the last poll found unable to tell what moved; none polls
  // again until another is in place.
  const Client* unsupported_ = nullptr;
  std::optional<std::chrono::steady_clock::time_point> hiddenSince_;
  AliveToken alive_;
};

}  // namespace cartly
