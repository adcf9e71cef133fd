// The session's part for the units, foods and labels the item editor offers:
// the cached copy read once, then the server's, read off the session's
// thread at most once every catalogMaxAge per client, and written to the
// cache on that thread after each read. Lives on the session's thread; a
// failed read is logged and asked again at the next refresh.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "session/alive.h"
#include "session/executor.h"
#include "session/observer.h"
#include "sync/client.h"

namespace cartly {

class CatalogKeeper {
 public:
  struct Options {
    std::function<std::optional<Catalog>()> load;  // the cache; unset: none
    std::function<void(const Catalog&)> save;      // called off the thread
    std::chrono::nanoseconds maxAge{};
  };
  CatalogKeeper(SessionExecutor& executor, ListSessionObserver& observer, Options options);

  const Catalog& catalog() const { return catalog_; }
  // Reads the cache the first time; then, with `client` when set and
  // `online`, the server's catalog unless the last read from that client is
  // younger than maxAge or still running. A newer catalog reaches the
  // observer's catalogChanged.
  void refresh(const std::shared_ptr<Client>& client, bool online);

 private:
  SessionExecutor& executor_;
  ListSessionObserver& observer_;
  Options options_;
  Catalog catalog_;
  bool cacheRead_ = false;
  bool reading_ = false;  // a read from the server runs
  // The client and the time of the last read from the server; null: none yet.
  const Client* source_ = nullptr;
  std::chrono::steady_clock::time_point readAt_{};
  AliveToken alive_;
};

}  // namespace cartly
