// The session's part that notices a server coming back. While the status
// says the server can't be reached (not while the user works offline, nor
// for a refused password), it asks one cheap question every few seconds
// (Client::reachable: no sign-in, no list read) and, at the first answer,
// hands over to a synchronisation (Hooks::back), which is what puts the
// window back online. Lives on the session's thread; one question at a time
// runs off it through the executor, and a question that comes back after
// the part is gone does nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "session/alive.h"
#include "session/executor.h"
#include "sync/client.h"

namespace cartly {

class ReachabilityProbe {
 public:
  struct Options {
    // Runs `fn` on the session's thread after `delay`. Unset: no probe.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> startTimer;
    // Between one answerless question and the next.
    std::chrono::milliseconds interval{};
  };
  struct Hooks {
    // Whether the server is out of reach now and the user wants it back:
    // asked before each question.
    std::function<bool()> wanted;
    // The client to ask; null: none to ask.
    std::function<std::shared_ptr<Client>()> client;
    // The server answered.
    std::function<void()> back;
  };

  ReachabilityProbe(SessionExecutor& executor, Options options, Hooks hooks);

  // Starts the timer unless it runs, a question is out, or none is wanted
  // now. Cheap: the session calls it whenever its status may have moved.
  void schedule();
  // A question waits for its timer or runs.
  bool pending() const { return armed_ || asking_; }

 private:
  void ask();

  SessionExecutor& executor_;
  Options options_;
  Hooks hooks_;
  bool armed_ = false;
  bool asking_ = false;
  AliveToken alive_;
};

}  // namespace cartly
