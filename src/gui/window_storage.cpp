/*
 * Picks the database the window works on and gives the catalog hooks a file in the same folder.
 * openWindowStorage runs first: it creates that folder, and the problem it returns makes
 * useCatalogFile leave the hooks alone.
 */
#include "gui/window_storage.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include "base/log.h"
#include "gui/settings.h"
#include "net/catalog_cache.h"

namespace cartly {

namespace {

std::string str(const QString& s) {
  return s.toStdString();
}

}  // namespace

WindowStorage openWindowStorage(const WindowDeps& deps) {
  // The storage root and its parents must exist before the database is
  // opened, or the very first run would fall back to memory.
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // Starts as a failure, so an empty root reaches the in-memory fallback below with this error.
  Result<std::shared_ptr<Db>> db = fail(Error("no application storage location"));
  if (!root.isEmpty()) {
    if (QDir().mkpath(root)) {
      makeOwnerOnly(root, true);
      db = deps.openDb(str(QUrl::fromLocalFile(root).toString(QUrl::FullyEncoded)));
    } else {
      db = fail(errorf("cannot create directory {}", str(root)));
    }
  }
  if (db) return {.db = std::move(*db), .problem = std::nullopt};
  logf("error creating DB: {}", db.error().message());
  UserError problem = localError(Failure::kDataFolder, "", db.error());
  problem.folder = str(root);
  return {.db = deps.memoryDb(), .problem = std::move(problem)};
}

void useCatalogFile(const WindowStorage& storage, WindowDeps& deps) {
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // A loadCatalog already set also leaves saveCatalog as it is.
  if (storage.problem || root.isEmpty() || deps.loadCatalog) return;
  const std::string path = str(root) + "/cartly-catalog.json";
  // The path is captured by value because the function outlives this call.
  deps.loadCatalog = [path]() -> std::optional<Catalog> {
    auto cached = readCatalogCache(path);
    if (!cached) logf("{}", cached.error().message());
    // A failed read and an absent catalog both give nullopt; only the failure is logged.
    return cached ? *cached : std::nullopt;
  };
  deps.saveCatalog = [path](const Catalog& catalog) {
    if (Status written = writeCatalogCache(path, catalog); !written) {
      logf("{}", written.error().message());
    }
  };
}

}  // namespace cartly
