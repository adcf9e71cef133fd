#include "gui/window_deps.h"
#include "net/detecting_client.h"
#include "net/mealie05_client.h"
#include "storage/app_storage/app_storage_db.h"
#include "sync/no_network_client.h"
#include "sync/volatile_memory_db.h"

namespace cartly {

WindowDeps defaultWindowDeps() {
  WindowDeps deps;
  deps.newClient = [](const std::string& url, const std::string& user,
                      const std::string& password) { return NewClient(url, user, password); };
  // Sign-in failures keep their reason, so the window can tell an unreachable
  // server from a refused password.
  deps.signIn = [](const std::string& url, const std::string& user, const std::string& password) {
    return signInClient(url, user, password);
  };
  deps.offlineClient = [] { return std::make_shared<NoNetworkClient>(); };
  deps.openDB = [](const std::string& rootURI) -> Result<std::shared_ptr<DB>> {
    auto db = newAppStorageDB(rootURI, "cartly-db");
    if (!db) return fail(db.error());
    return std::shared_ptr<DB>(std::move(*db));
  };
  deps.memoryDB = [] { return std::make_shared<VolatileMemoryDB>("cartly-db"); };
  return deps;
}

}  // namespace cartly
