#include "appstoragedb.h"
#include "client.h"
#include "gui/windowdeps.h"
#include "nonetworkclient.h"
#include "volitilememorydb.h"

namespace cartly {

WindowDeps defaultWindowDeps() {
  WindowDeps deps;
  deps.newClient = [](const std::string& url, const std::string& user,
                      const std::string& password) { return NewClient(url, user, password); };
  deps.offlineClient = [] { return std::make_shared<NoNetworkClient>(); };
  deps.openDB = [](const std::string& rootURI) -> Result<std::shared_ptr<DB>> {
    auto db = NewAppStorageDB(rootURI, "cartly-db");
    if (!db) return fail(db.error());
    return std::shared_ptr<DB>(std::move(*db));
  };
  deps.memoryDB = [] { return std::make_shared<VolitileMemoryDB>("cartly-db"); };
  return deps;
}

}  // namespace cartly
