// Where the window keeps its data: the database in the application's data
// folder (made owner-only if missing), or, where that folder can't be used,
// the in-memory one with the reason the edits are not kept; and the catalog
// the item editor offers offline, in a file beside the database. UI thread,
// at the window's start.
#pragma once

#include <memory>
#include <optional>

#include "gui/window_deps.h"
#include "session/status.h"

namespace cartly {

struct WindowStorage {
  std::shared_ptr<Db> db;
  // Why the edits live in memory only; empty while they are kept on disk.
  std::optional<UserError> problem;
};

// Opens the window's database through `deps` (openDb, or memoryDb where the
// data folder fails); logs what fails.
WindowStorage openWindowStorage(const WindowDeps& deps);

// Gives `deps` the catalog file beside the database, unless the database
// is in memory or `deps` already has a catalog of its own.
void useCatalogFile(const WindowStorage& storage, WindowDeps& deps);

}  // namespace cartly
