// Collects the lines the process-wide logger writes, for tests that check what
// was logged.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace cartly::testing {

// While it lives, every log line comes here instead of standard error. Its
// destructor puts back the capture that was in place when it was made (or
// standard error), so a test that ends early, by a failed ASSERT_* or an
// exception, leaves the logger as it found it. Captures may nest, and the
// innermost one collects. Lines may be logged from any thread and read while
// they are being logged.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines as the logger wrote them: the "YYYY/MM/DD HH:MM:SS " prefix
  // and the line break included.
  std::vector<std::string> lines() const;
  // The lines without their prefix and line break.
  std::vector<std::string> texts() const;
  // Every line, prefix and line break included, one after another.
  std::string all() const;
  // Forgets the lines collected so far.
  void clear();

 private:
  void add(const std::string& line);

  // The capture this one replaced, null for standard error (guarded by the
  // lock over the chain of live captures).
  LogCapture* previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
};

}  // namespace cartly::testing
