/*
 * Keeps a catalog, first from the cache and then from the client, with one background read at a
 * time, and tells the observer when a read differs from what is held. A client asked less than
 * maxAge ago, counted from the start of that read, isn't asked again.
 */
#include "session/catalog_keeper.h"

#include <utility>

#include "base/log.h"

namespace cartly {

CatalogKeeper::CatalogKeeper(SessionExecutor& executor, ListSessionObserver& observer,
                             Options options)
    : executor_(executor), observer_(observer), options_(std::move(options)) {}

void CatalogKeeper::refresh(const std::shared_ptr<Client>& client, bool online) {
  if (!cacheRead_) {
    // Set even if the load gives nothing, and ahead of the offline return, so the cache is tried
    // once and without a connection.
    cacheRead_ = true;
    if (options_.load) {
      if (auto cached = options_.load()) catalog_ = std::move(*cached);
    }
  }
  if (reading_ || !client || !online) return;
  const auto now = std::chrono::steady_clock::now();
  if (source_ == client.get() && now - readAt_ < options_.maxAge) return;
  reading_ = true;
  source_ = client.get();
  readAt_ = now;
  // Shared by both steps: the background one fills it without touching `this`, so it may outlast
  // the keeper.
  auto read = std::make_shared<Result<Catalog>>(fail(Error("not read")));
  executor_.runInBackground(
      [client, save = options_.save, read] {
        *read = client->catalog();
        if (*read && save) save(**read);
      },
      alive_.wrap([this, read] {
        reading_ = false;
        if (!*read) {
          // Asked again when the editor next opens; meanwhile it works from
          // what it has.
          source_ = nullptr;
          logf("reading the units, foods and labels: {}", read->error().message());
          return;
        }
        if (**read == catalog_) return;
        catalog_ = std::move(**read);
        observer_.catalogChanged(catalog_);
      }));
}

}  // namespace cartly
