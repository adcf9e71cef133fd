// The UI thread's own work, event by event: an application whose notify()
// adds the time of every event the UI thread handles (nested ones once) to
// `busy`, and the UI thread's processor time in them to `busyCpu`, which a
// machine busy with other work leaves alone. Events of other threads' objects are not counted, so a benchmark
// that waits for background work with processEvents() counts only what the
// UI thread did meanwhile.
#pragma once

#include <QApplication>
#include <time.h>

#include <QThread>
#include <chrono>

namespace cartly::bench {

class TimingApp : public QApplication {
 public:
  using Clock = std::chrono::steady_clock;
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0 || QThread::currentThread() != thread()) {
      ++depth_;
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    ++depth_;
    const auto start = Clock::now();
    const double cpuStart = threadSeconds();
    const bool handled = QApplication::notify(receiver, event);
    const auto took = Clock::now() - start;
    busy += took;
    busyCpu += threadSeconds() - cpuStart;
    if (took > longest) longest = took;
    --depth_;
    return handled;
  }

  // Starts a new span: busy and longest from zero.
  void restart() {
    busy = {};
    busyCpu = 0;
    longest = {};
  }

  // The calling thread's processor time, in seconds.
  static double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

  // The UI thread's time in events since restart(), and the longest event.
  Clock::duration busy{};
  double busyCpu = 0;
  Clock::duration longest{};

 private:
  thread_local static inline int depth_ = 0;
};

}  // namespace cartly::bench
