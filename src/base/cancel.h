// Ending a thread's slow calls early from another thread, without passing a
// token through every layer between: the thread that may be cancelled puts
// a flag in place for as long as a CancelScope lives, and the slow calls
// below it (a network exchange, HttpSession::perform) look at it.
#pragma once

#include <atomic>

namespace cartly {

// While it lives, `flag` is the calling thread's cancel flag; another thread
// sets the flag to ask for the end. Scopes nest: the inner flag counts until
// it goes. `flag` must outlive the scope. Not copyable; one thread only.
class CancelScope {
 public:
  explicit CancelScope(const std::atomic<bool>& flag);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const std::atomic<bool>* outer_;
};

// Whether the calling thread's flag is set; false outside any scope.
bool cancelRequested();

}  // namespace cartly
