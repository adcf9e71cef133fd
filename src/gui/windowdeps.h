// What the window builds its engine from. The program uses the real pieces
// (defaultWindowDeps); tests may swap one to count calls or force a failure.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "sync/client.h"
#include "sync/db.h"

namespace cartly {

struct WindowDeps {
  // Signs in; null when that fails. May be slow: the network is involved.
  std::function<std::shared_ptr<Client>(const std::string& url, const std::string& user,
                                        const std::string& password)>
      newClient;
  // The client that answers every call with "not connected to a server".
  std::function<std::shared_ptr<Client>()> offlineClient;
  // The application-storage database named "cartly-db" under `rootURI`.
  std::function<Result<std::shared_ptr<DB>>(const std::string& rootURI)> openDB;
  // The in-memory fallback named "cartly-db".
  std::function<std::shared_ptr<DB>()> memoryDB;
  // The longest wait for the secret store.
  std::chrono::milliseconds secretWait{5000};
  // The store loop's timer.
  std::chrono::nanoseconds flushInterval = std::chrono::seconds(30);
};

WindowDeps defaultWindowDeps();

}  // namespace cartly
