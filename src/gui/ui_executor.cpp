#include "gui/ui_executor.h"

#include <QThread>
#include <algorithm>

namespace cartly {

UiExecutor::UiExecutor(QObject* parent) : QObject(parent) {}

UiExecutor::~UiExecutor() {
  for (auto& worker : workers_) {
    worker->disconnect(this);  // no `then` any more
    worker->wait();
  }
}

void UiExecutor::post(std::function<void()> fn) {
  // Posting to an object is safe from any thread; the call runs on the
  // object's thread, and not at all once the object is gone.
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void UiExecutor::runInBackground(std::function<void()> work, std::function<void()> then) {
  QThread* worker = QThread::create(std::move(work));
  workers_.emplace_back(worker);
  connect(worker, &QThread::finished, this, [this, worker, then = std::move(then)] {
    worker->wait();
    const auto next = then;  // outlives the thread that carried it
    std::erase_if(workers_, [worker](const auto& w) { return w.get() == worker; });
    next();
  });
  worker->start();
}

}  // namespace cartly
