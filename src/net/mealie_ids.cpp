#include "net/mealie_ids.h"

#include <cctype>

namespace cartly {

bool isUuid(std::string_view id) {
  int digits = 0;
  for (char c : id) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if (c != '-' || digits == 0) {
      return false;
    }
  }
  return digits == 32 && id.back() != '-';
}

int64_t listIdFromUuid(std::string_view uuid) {
  // FNV-1a over the hex digits, lower-cased: stable across machines and
  // releases, whatever the case or dashes the server writes.
  uint64_t h = 14695981039346656037ull;
  for (char c : uuid) {
    if (c == '-') continue;
    h ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    h *= 1099511628211ull;
  }
  return static_cast<int64_t>(h % static_cast<uint64_t>(kMaxDerivedId)) + 1;
}

}  // namespace cartly
