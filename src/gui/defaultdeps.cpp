/*
 * Fills the window's dependencies with functions that make the clients, sign in and open the
 * stores. Nothing is connected or opened here; that waits until the window calls one of them.
 */
#include "gui/windowdeps.h"
#include "net/detectingclient.h"
#include "net/netclient.h"
#include "storage/appstorage/appstoragedb.h"
#include "sync/nonetworkclient.h"
#include "sync/volatilememorydb.h"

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
  // The return type is spelled out because the two returns differ: a failed open hands its error
  // on, while a success moves the database into shared ownership.
  deps.openDB = [](const std::string& rootURI) -> Result<std::shared_ptr<DB>> {
    auto db = NewAppStorageDB(rootURI, "cartly-db");
    if (!db) return fail(db.error());
    return std::shared_ptr<DB>(std::move(*db));
  };
  deps.memoryDB = [] { return std::make_shared<VolatileMemoryDB>("cartly-db"); };
  return deps;
}

}  // namespace cartly
