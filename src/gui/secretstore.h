// The password's home: the desktop's secret store (Secret Service or KWallet)
// through QtKeychain, under the application identifier as the service and
// "Password" as the key. Never falls back to a plain file.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

#include "base/error.h"

namespace QKeychain {
class Job;
}

namespace cartly {

class SecretStore : public QObject {
  Q_OBJECT
 public:
  // How long a read or the final flush may wait for the secret store.
  static constexpr std::chrono::milliseconds kDefaultWait{5000};

  explicit SecretStore(QObject* parent = nullptr);
  // Waits (bounded) for the writes still in flight.
  ~SecretStore() override;

  // Reads the stored password, running a local event loop for at most
  // `wait`. A password never stored reads as empty text. Fails when no
  // secret store answers, refuses, or does not answer in time.
  Result<QString> read(std::chrono::milliseconds wait = kDefaultWait);

  // Stores `password` in the background. Writes run one at a time in the
  // order given; while one runs, only the newest of the waiting values is
  // kept. A failure is logged (without the password).
  void write(const QString& password);

  // Waits for the writes in flight and queued, at most `wait`. True when
  // they all ended (successfully or not).
  bool waitForWrites(std::chrono::milliseconds wait = kDefaultWait);

  // The outcome of the last write that ended (success when none did).
  Status lastWrite() const { return lastWrite_; }

 signals:
  void writesDone();

 private:
  void startNextWrite();
  void writeFinished(QKeychain::Job* job);

  bool writing_ = false;
  std::optional<QString> pending_;
  Status lastWrite_;
};

}  // namespace cartly
