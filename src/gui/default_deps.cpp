#include "gui/window_deps.h"
#include "net/sign_in.h"
#include "storage/app_storage/app_storage_db.h"
#include "sync/no_network_client.h"
#include "sync/volatile_memory_db.h"

namespace cartly {

WindowDeps defaultWindowDeps() {
  WindowDeps deps;
  // Sign-in failures keep their reason, so the window can tell an unreachable
  // server from a refused password.
  deps.signIn = [](const std::string& url, const std::string& user, const std::string& password) {
    // One budget for the sign-in and the version question: a server that
    // hangs holds Connect no longer than that.
    return signIn({.serverUrl = url,
                   .username = user,
                   .password = password,
                   .deadline = std::chrono::steady_clock::now() + kSignInBudget,
                   .askVersion = true});
  };
  deps.offlineClient = [] { return std::make_shared<NoNetworkClient>(); };
  deps.openDB = [](const std::string& rootURI) -> Result<std::shared_ptr<DB>> {
    auto db = newAppStorageDB(rootURI, "cartly-db");
    if (!db) return fail(db.error());
    return std::shared_ptr<DB>(std::move(*db));
  };
  // The window's thread never waits for the disk.
  deps.writeBehind = true;
  deps.memoryDB = [] { return std::make_shared<VolatileMemoryDB>("cartly-db"); };
  return deps;
}

}  // namespace cartly
