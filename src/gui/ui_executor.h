// The session's executor on the toolkit: posted calls run from the UI
// thread's event loop, background work on a thread of its own whose end
// comes back as a queued call.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "session/executor.h"

class QThread;

namespace cartly {

// Lives on the UI thread, which is the session's.
class UiExecutor : public QObject, public SessionExecutor {
  Q_OBJECT
 public:
  explicit UiExecutor(QObject* parent = nullptr);
  // Waits for running work; its `then` and the calls still posted are dropped.
  ~UiExecutor() override;

  void post(std::function<void()> fn) override;
  void runInBackground(std::function<void()> work, std::function<void()> then) override;

 private:
  std::vector<std::unique_ptr<QThread>> workers_;  // started and not yet reported
};

}  // namespace cartly
