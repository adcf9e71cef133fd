// The catalog cache: the last units, foods and labels read from the server,
// kept in a small JSON file so that the item editor offers them offline.
//
// Form: {"version":1,"units":[{"id","name","pluralName","abbreviation",
// "pluralAbbreviation","useAbbreviation","fraction"}...],
// "foods":[{"id","name","pluralName","labelId"}...],"labels":[{"id","name"}...]}.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/file_system.h"
#include "sync/client.h"

namespace cartly {

// The catalog in the file at `path`; none when there is no file. A file that
// can't be read or isn't a catalog is an error (the caller goes on without).
Result<std::optional<Catalog>> readCatalogCache(const std::string& path,
                                                FileSystem& fs = defaultFileSystem());

// Replaces the file at `path` with `catalog`: written to a temporary beside
// it (mode 0600), flushed, renamed into place, and the folder flushed. On
// failure the old file stays as it was.
Status writeCatalogCache(const std::string& path, const Catalog& catalog,
                         FileSystem& fs = defaultFileSystem());

}  // namespace cartly
