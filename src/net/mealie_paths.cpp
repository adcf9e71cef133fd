#include "net/mealie_paths.h"

#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

namespace cartly {
namespace {

// The leading number of `text` and what follows it; none when it has none.
std::optional<int> leadingNumber(std::string_view& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

}  // namespace

ServerKind serverKindOf(int status, std::string_view body) {
  ServerKind kind;
  if (status != 200) return kind;
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    kind.unreadable = true;
    return kind;
  }
  if (!j.is_object()) {
    kind.unreadable = true;
    return kind;
  }
  auto v = j.find("version");
  if (v == j.end() || !v->is_string()) return kind;
  std::string_view version = v->get_ref<const std::string&>();
  // Shown to the user: printable characters only, and not a page of them.
  for (char c : version.substr(0, 64)) {
    if (c >= 0x20 && c < 0x7f) kind.version.push_back(c);
  }
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
  std::optional<int> major = leadingNumber(version);
  if (!major) {
    // "nightly", "develop" or a name of its own: a build of a current release.
    kind.api = ServerKind::kHouseholds;
    kind.mayBeGroups = true;
    return kind;
  }
  if (*major < 1) return kind;
  if (*major == 1) {
    kind.api = ServerKind::kGroups;
    std::optional<int> minor;
    if (!version.empty() && version[0] == '.') {
      version.remove_prefix(1);
      minor = leadingNumber(version);
    }
    kind.stampsCoverItems = minor && *minor >= 8;
    return kind;
  }
  kind.api = ServerKind::kHouseholds;
  return kind;
}

MealieApiPaths pathsFor(const ServerKind& kind, std::string_view root) {
  MealieApiPaths paths;
  const std::string households = std::string(root) + "/api/households/shopping";
  const std::string groups = std::string(root) + "/api/groups/shopping";
  paths.base = kind.api == ServerKind::kGroups ? groups : households;
  if (kind.mayBeGroups) paths.fallbackBase = groups;
  paths.stampsCoverItems = kind.stampsCoverItems;
  return paths;
}

}  // namespace cartly
