// The password's home: the desktop's secret store (Secret Service or KWallet)
// through QtKeychain, under the application identifier as the service and
// "Password" as the key. Never falls back to a plain file.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.h"

namespace QKeychain {
class Job;
}

namespace cartly {

// Every keychain job runs on one thread of its own, shared by the process,
// one after another, so that a secret store that is slow, locked or not answering at all never
// holds up the thread that uses this object (the UI thread). The methods and
// the signal belong to that thread.
class SecretStore : public QObject {
  Q_OBJECT
 public:
  // How long a blocking read or the final flush may wait for the secret store.
  static constexpr std::chrono::milliseconds kDefaultWait{5000};

  explicit SecretStore(QObject* parent = nullptr);
  // Waits (bounded) for the writes still in flight; a job still waiting for
  // the secret store after that ends unreported.
  ~SecretStore() override;

  // Reads the stored password, running a local event loop for at most
  // `wait`. A password never stored reads as empty text. Fails when no
  // secret store answers, refuses, or does not answer in time.
  Result<QString> read(std::chrono::milliseconds wait = kDefaultWait);

  // Reads the stored password in the background and hands the outcome (as
  // read() gives it) to `done` on this object's thread, however long the
  // secret store takes: a locked store may first ask the user to unlock it.
  // `done` is dropped when this object goes first.
  void readInBackground(std::function<void(Result<QString>)> done);

  // Stores `password` in the background. Writes run one at a time in the
  // order given; while one runs, only the newest of the waiting values is
  // kept. A failure is logged (without the password) and signalled
  // (writeFailed). A secret store without a keyring yet may first ask the
  // user to make one; a cancelled prompt is a failure.
  void write(const QString& password);

  // Waits for the writes in flight and queued, at most `wait`. True when
  // they all ended (successfully or not).
  bool waitForWrites(std::chrono::milliseconds wait = kDefaultWait);

  // The outcome of the last write that ended (success when none did).
  Status lastWrite() const { return lastWrite_; }

 signals:
  void writesDone();
  void readDone();
  // A write ended without storing the password; `why` is the secret store's
  // own words.
  void writeFailed(const QString& why);

 private:
  // Where a job's outcome is handed over: to `owner` while it exists (the
  // destructor clears it under the lock).
  struct HandOff {
    std::mutex mu;
    SecretStore* owner = nullptr;
  };
  // Makes a job with `make` on the keychain thread, runs it, and calls
  // `done` with the finished job there; `done` returns the call to post to
  // this object's thread.
  void runJob(std::function<QKeychain::Job*()> make,
              std::function<std::function<void()>(QKeychain::Job*)> done);
  void startNextWrite();
  void writeFinished(Status outcome);

  std::shared_ptr<HandOff> handOff_ = std::make_shared<HandOff>();
  QObject* worker_ = nullptr;  // lives on the keychain thread; deleted after this
  bool writing_ = false;
  std::optional<QString> pending_;
  Status lastWrite_;
};

}  // namespace cartly
