#include "session/server_address.h"

#include <array>
#include <cctype>

#include "session/trim.h"

namespace cartly {
namespace {

// The first path segments of Mealie's web pages, never of the root a Mealie
// is served from: a pasted page address ends before them. "api" is where
// the client's own paths begin.
constexpr std::array<std::string_view, 11> kPageSegments = {
    "g",         "shopping-lists", "login",  "register", "user", "admin",
    "household", "group",          "recipe", "recipes",  "api"};

bool isPageSegment(std::string_view segment) {
  for (std::string_view page : kPageSegments) {
    if (segment == page) return true;
  }
  return false;
}

// Whether `text` begins with a scheme and "://".
size_t schemeEnd(std::string_view text) {
  const size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::string_view::npos;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::string_view::npos;
  for (char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::string_view::npos;
    }
  }
  return colon + 3;
}

// `rest` (what follows the scheme) without the query, the fragment, a page
// path and trailing slashes.
std::string rootOf(std::string_view rest) {
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  std::string out(rest.substr(0, slash));
  if (slash != std::string_view::npos) {
    std::string_view path = rest.substr(slash);
    while (!path.empty()) {
      path.remove_prefix(1);  // the slash
      const size_t next = path.find('/');
      std::string_view segment = path.substr(0, next);
      if (isPageSegment(segment)) break;
      if (!segment.empty()) {
        out += '/';
        out += segment;
      }
      if (next == std::string_view::npos) break;
      path = path.substr(next);
    }
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

ServerAddress normaliseServerAddress(std::string_view typed) {
  const std::string text = trimSpace(std::string(typed));
  if (text.empty()) return {};
  const size_t end = schemeEnd(text);
  if (end == std::string_view::npos) {
    // "//host" as some pages write it, or the bare host.
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return {.suggestion = "https://" + rootOf(rest)};
  }
  return {.url = text.substr(0, end) + rootOf(std::string_view(text).substr(end))};
}

}  // namespace cartly
