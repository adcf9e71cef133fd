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
  deps.openDb = [](const std::string& rootUri) -> Result<std::shared_ptr<Db>> {
    auto db = newAppStorageDb(rootUri, "cartly-db");
    if (!db) return fail(db.error());
    return std::shared_ptr<Db>(std::move(*db));
  };
  // The window's thread never waits for the disk.
  deps.writeBehind = true;
  deps.memoryDb = [] { return std::make_shared<VolatileMemoryDb>("cartly-db"); };
  return deps;
}

}  // namespace cartly
