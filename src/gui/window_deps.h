// What the window builds its engine from. The program uses the real pieces
// (defaultWindowDeps); tests may swap one to count calls or force a failure.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "session/list_session.h"
#include "sync/db.h"

namespace cartly {

// The session's pieces (sign-in, the offline client, the flush interval) and
// the window's own.
struct WindowDeps : SessionDeps {
  // The application-storage database named "cartly-db" under `rootUri`.
  std::function<Result<std::shared_ptr<Db>>(const std::string& rootUri)> openDb;
  // The in-memory fallback named "cartly-db".
  std::function<std::shared_ptr<Db>()> memoryDb;
};

WindowDeps defaultWindowDeps();

}  // namespace cartly
