// How the session runs work on its own thread and off it. The window
// implements this with the toolkit's event loop and worker threads; the tests
// with a queue they pump themselves.
#pragma once

#include <functional>

namespace cartly {

// Must outlive the session it serves.
class SessionExecutor {
 public:
  virtual ~SessionExecutor() = default;

  // Runs `fn` later on the session's thread, in the order posted. Safe to
  // call from any thread. What is still queued when the executor is
  // destroyed never runs.
  virtual void post(std::function<void()> fn) = 0;

  // Runs `work` on another thread, then `then` on the session's thread, after
  // anything that `work` posted. Called on the session's thread. The
  // executor's destructor waits for running work and drops its `then`.
  virtual void runInBackground(std::function<void()> work, std::function<void()> then) = 0;
};

}  // namespace cartly
