/*
 * Saves a catalog as JSON text and reads it back, doing its file work through the FileSystem
 * passed in. Reading gathers the whole file into a string, parses it and hands it to fromJson,
 * which refuses another version but fills gaps in single entries with defaults. Writing runs the
 * other way: toJson makes the text and writeFileAtomically puts it in place. toJson and fromJson
 * have to agree on each key and on kVersion.
 */
#include "net/catalog_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/atomic_write.h"

namespace cartly {
namespace {

using nlohmann::json;

// fromJson asks for exactly this number, so after a change files written before it are refused
// with an error.
constexpr int kVersion = 1;

// A missing key and a value of another type both give an empty string: {"id":5} reads as "".
std::string textOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool boolOf(const json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Reads errno, so nothing that may change it can come between the failed call and this one.
Error systemError(const std::string& what, const std::string& path) {
  return errorf("{} {}: {}", what, path, std::strerror(errno));
}

// Closes `fd` on every way out.
struct FdCloser {
  FileSystem& fs;
  int fd;
  ~FdCloser() {
    if (fd >= 0) fs.close(fd);
  }
};

json toJson(const Catalog& c) {
  json units = json::array(), foods = json::array(), labels = json::array();
  for (const auto& u : c.units) {
    units.push_back({{"id", u.id},
                     {"name", u.name},
                     {"pluralName", u.pluralName},
                     {"abbreviation", u.abbreviation},
                     {"pluralAbbreviation", u.pluralAbbreviation},
                     {"useAbbreviation", u.useAbbreviation},
                     {"fraction", u.fraction}});
  }
  for (const auto& f : c.foods) {
    foods.push_back(
        {{"id", f.id}, {"name", f.name}, {"pluralName", f.pluralName}, {"labelId", f.labelId}});
  }
  for (const auto& l : c.labels) labels.push_back({{"id", l.id}, {"name", l.name}});
  return {{"version", kVersion}, {"units", units}, {"foods", foods}, {"labels", labels}};
}

// Text that failed to parse arrives as a discarded value, which is not an object, and so gets the
// same error as a wrong version.
Result<Catalog> fromJson(const json& j) {
  if (!j.is_object() || j.value("version", 0) != kVersion) {
    return fail(Error("not a catalog of this version"));
  }
  auto array = [&](const char* key) -> const json& {
    // Static, because the lambda returns a reference that must outlive its own call.
    static const json kNone = json::array();
    auto it = j.find(key);
    return it != j.end() && it->is_array() ? *it : kNone;
  };
  Catalog c;
  for (const auto& u : array("units")) {
    if (!u.is_object()) continue;
    c.units.push_back({.id = textOf(u, "id"),
                       .name = textOf(u, "name"),
                       .pluralName = textOf(u, "pluralName"),
                       .abbreviation = textOf(u, "abbreviation"),
                       .pluralAbbreviation = textOf(u, "pluralAbbreviation"),
                       .useAbbreviation = boolOf(u, "useAbbreviation", false),
                       .fraction = boolOf(u, "fraction", true)});
  }
  for (const auto& f : array("foods")) {
    if (!f.is_object()) continue;
    c.foods.push_back({.id = textOf(f, "id"),
                       .name = textOf(f, "name"),
                       .pluralName = textOf(f, "pluralName"),
                       .labelId = textOf(f, "labelId")});
  }
  for (const auto& l : array("labels")) {
    if (l.is_object()) c.labels.push_back({.id = textOf(l, "id"), .name = textOf(l, "name")});
  }
  return c;
}

// "/a/b.json" gives "/a", "/b.json" gives "/", and a bare "b.json" gives ".".
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<std::optional<Catalog>> readCatalogCache(const std::string& path, FileSystem& fs) {
  int fd = fs.open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<Catalog>();
    return fail(systemError("opening", path));
  }
  FdCloser closer{fs, fd};
  std::string text;
  char buffer[16384];
  // `at` moves only by bytes received, so a read repeated after EINTR starts at the same place.
  for (off_t at = 0;;) {
    ssize_t n = fs.pRead(fd, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The message is built before `closer` runs, so closing can't change the errno it shows.
      return fail(systemError("reading", path));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  // The last argument turns parse exceptions off; malformed text is left for fromJson to refuse.
  json j = json::parse(text, nullptr, false);
  auto catalog = fromJson(j);
  if (!catalog) return fail(errorf("reading {}: {}", path, catalog.error()));
  return std::optional<Catalog>(std::move(*catalog));
}

Status writeCatalogCache(const std::string& path, const Catalog& catalog, FileSystem& fs) {
  const std::string text = toJson(catalog).dump();
  auto words = [&path](const ReplaceFailure& failed) {
    // Indexed by the step's number, so the order here must follow ReplaceStep.
    static constexpr const char* kVerbs[] = {"creating", "writing", "flushing", "closing",
                                             "renaming to", "opening", "flushing"};
    // Puts the recorded error back, since systemError takes its reason from errno.
    errno = failed.err;
    // A rename names the cache it was to become, every other step its own file.
    return systemError(kVerbs[static_cast<int>(failed.step)],
                       failed.step == ReplaceStep::kRename ? path : failed.path);
  };
  return writeFileAtomically(fs, path + ".tmp", path, folderOf(path), text, words);
}

}  // namespace cartly
