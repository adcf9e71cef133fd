#include "gui/secret_store.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "base/log.h"
#include "gui/app_id.h"

namespace cartly {

namespace {

// Runs a local event loop until `done` is true or `wait` has passed.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds wait, auto* source, auto signal) {
  if (done()) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(source, signal, &loop, &QEventLoop::quit);
  timer.start(wait);
  while (!done() && timer.isActive()) loop.exec();
  return done();
}

// The outcome of a finished read job.
Result<QString> readOutcome(QKeychain::Job* job) {
  if (job->error() == QKeychain::EntryNotFound) return QString();
  if (job->error() != QKeychain::NoError) {
    return fail(errorf("secret store: {}", job->errorString().toStdString()));
  }
  return static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
}

QKeychain::Job* newReadJob() {
  auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kAppId));
  job->setInsecureFallback(false);
  job->setKey(QString::fromLatin1(kPasswordKey));
  return job;
}

}  // namespace

namespace {

// The one thread that runs every keychain job of the process. QtKeychain
// queues its jobs on the thread that ran the first one, so that thread must
// outlive them all: it is started once and runs until the process ends.
QThread* keychainThread() {
  static QThread* thread = [] {
    auto* t = new QThread();
    t->setObjectName(QStringLiteral("secret-store"));
    t->start();
    return t;
  }();
  return thread;
}

}  // namespace

SecretStore::SecretStore(QObject* parent) : QObject(parent) {
  handOff_->owner = this;
  worker_ = new QObject();
  worker_->moveToThread(keychainThread());
}

SecretStore::~SecretStore() {
  if (!waitForWrites()) logf("the password was not stored: the secret store did not answer");
  {
    std::lock_guard lock(handOff_->mu);
    handOff_->owner = nullptr;  // a job that ends from now on reaches nothing
  }
  // Jobs still running there keep their own reference to what they need.
  worker_->deleteLater();
}

void SecretStore::runJob(std::function<QKeychain::Job*()> make,
                         std::function<std::function<void()>(QKeychain::Job*)> done) {
  QMetaObject::invokeMethod(
      worker_,
      [handOff = handOff_, worker = worker_, make = std::move(make), done = std::move(done)] {
        QKeychain::Job* job = make();
        job->setAutoDelete(false);
        QObject::connect(job, &QKeychain::Job::finished, worker, [handOff, job, done] {
          std::function<void()> report = done(job);
          job->deleteLater();
          std::lock_guard lock(handOff->mu);
          if (handOff->owner != nullptr) {
            QMetaObject::invokeMethod(handOff->owner, std::move(report), Qt::QueuedConnection);
          }
        });
        job->start();
      },
      Qt::QueuedConnection);
}

Result<QString> SecretStore::read(std::chrono::milliseconds wait) {
  auto outcome = std::make_shared<std::optional<Result<QString>>>();
  readInBackground([this, outcome](Result<QString> result) {
    *outcome = std::move(result);
    emit readDone();
  });
  if (!waitUntil([&] { return outcome->has_value(); }, wait, this, &SecretStore::readDone)) {
    return fail(errorf("the secret store did not answer within {} ms", wait.count()));
  }
  return **outcome;
}

void SecretStore::readInBackground(std::function<void(Result<QString>)> done) {
  runJob(newReadJob, [done = std::move(done)](QKeychain::Job* job) -> std::function<void()> {
    return [done, outcome = readOutcome(job)] { done(outcome); };
  });
}

void SecretStore::write(const QString& password) {
  pending_ = password;
  if (!writing_) startNextWrite();
}

void SecretStore::startNextWrite() {
  if (!pending_) {
    writing_ = false;
    emit writesDone();
    return;
  }
  writing_ = true;
  const QString password = *pending_;
  pending_.reset();
  runJob(
      [password] {
        auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kAppId));
        job->setInsecureFallback(false);
        job->setKey(QString::fromLatin1(kPasswordKey));
        job->setTextData(password);
        return job;
      },
      [this](QKeychain::Job* job) -> std::function<void()> {
        Status outcome;
        if (job->error() != QKeychain::NoError) {
          logf("error storing password: {}", job->errorString().toStdString());
          outcome = fail(errorf("secret store: {}", job->errorString().toStdString()));
        }
        // Runs on this object's thread, only while it exists.
        return [this, outcome] { writeFinished(outcome); };
      });
}

void SecretStore::writeFinished(Status outcome) {
  lastWrite_ = std::move(outcome);
  if (!lastWrite_) emit writeFailed(QString::fromStdString(lastWrite_.error().message()));
  startNextWrite();
}

bool SecretStore::waitForWrites(std::chrono::milliseconds wait) {
  return waitUntil([this] { return !writing_; }, wait, this, &SecretStore::writesDone);
}

}  // namespace cartly
