/*
 * Keeps one password in the secret store through QtKeychain jobs that end with a signal. Writes
 * form a chain: write() parks the value in pending_, startNextWrite() makes a job of it, and
 * writeFinished() notes the outcome and starts the next, until pending_ is empty and writesDone()
 * goes out. read() and waitForWrites() hold their caller in a local event loop, so other events of
 * the thread, further calls to write() among them, can run before they return.
 */
#include "gui/secretstore.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>

#include "base/log.h"
#include "gui/appid.h"

namespace cartly {

namespace {

// Runs a local event loop until `done` is true or `wait` has passed.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds wait, auto* source, auto signal) {
  // A signal sent before this call would never reach the loop, so a condition already met must not
  // start the wait.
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

}  // namespace

SecretStore::SecretStore(QObject* parent) : QObject(parent) {}

SecretStore::~SecretStore() {
  if (!waitForWrites()) logf("the password was not stored: the secret store did not answer");
}

Result<QString> SecretStore::read(std::chrono::milliseconds wait) {
  auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kAppId));
  // The error and the text are read after the loop ends, so the job must outlive its finished
  // signal.
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(QString::fromLatin1(kPasswordKey));
  bool finished = false;
  // The slot writes to a local variable, so it must be disconnected before read() returns without
  // an answer.
  connect(job, &QKeychain::Job::finished, this, [&finished] { finished = true; });
  job->start();
  const bool answered = waitUntil([&] { return finished; }, wait, job, &QKeychain::Job::finished);
  if (!answered) {
    // The job may still finish later; let it delete itself then.
    job->disconnect(this);
    job->setAutoDelete(true);
    return fail(errorf("the secret store did not answer within {} ms", wait.count()));
  }
  Result<QString> result = job->textData();
  if (job->error() == QKeychain::EntryNotFound) {
    result = QString();
  } else if (job->error() != QKeychain::NoError) {
    result = fail(errorf("secret store: {}", job->errorString().toStdString()));
  }
  job->deleteLater();
  return result;
}

void SecretStore::write(const QString& password) {
  // With "a" being written, write("b") and then write("c") leave only "c" here: "a" and "c" reach
  // the store.
  pending_ = password;
  if (!writing_) startNextWrite();
}

void SecretStore::startNextWrite() {
  if (!pending_) {
    // Cleared only here, when nothing is left waiting, so waitForWrites() covers the queued value
    // as well as the running job.
    writing_ = false;
    emit writesDone();
    return;
  }
  writing_ = true;
  auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kAppId));
  job->setInsecureFallback(false);
  job->setKey(QString::fromLatin1(kPasswordKey));
  job->setTextData(*pending_);
  // Emptied once the job has its copy, so that a value found here later is a newer one.
  pending_.reset();
  connect(job, &QKeychain::Job::finished, this, &SecretStore::writeFinished);
  job->start();
}

void SecretStore::writeFinished(QKeychain::Job* job) {
  if (job->error() != QKeychain::NoError) {
    lastWrite_ = fail(errorf("secret store: {}", job->errorString().toStdString()));
    logf("error storing password: {}", job->errorString().toStdString());
  } else {
    lastWrite_ = {};
  }
  // Goes on after a failure too; the failed value is not tried again.
  startNextWrite();
}

bool SecretStore::waitForWrites(std::chrono::milliseconds wait) {
  return waitUntil([this] { return !writing_; }, wait, this, &SecretStore::writesDone);
}

}  // namespace cartly
