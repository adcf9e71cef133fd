// The names of the list files (see app_storage_db.h): a list's key in a file
// name, and a name too long for the file system shortened with a hash.
#include "storage/app_storage/app_storage_db.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "storage/app_storage/app_storage_files.h"

namespace cartly {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The longest file name the file systems in use take (NAME_MAX).
constexpr size_t kMaxFileName = 255;
// Marks a shortened file name; the escaping of encodeListName never makes it.
constexpr std::string_view kShortMark = "%~";
constexpr size_t kHashDigits = 16;

// 64-bit FNV-1a: stable across builds and machines, unlike std::hash.
uint64_t nameHash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  return h;
}
}  // namespace

std::string listFileName(std::string_view id, std::string_view name) {
  std::string encoded = encodeListName(name);
  if (id.size() + 1 + encoded.size() <= kMaxFileName) {
    return fmt::format("{}.{}", id, encoded);
  }
  size_t cut = kMaxFileName - id.size() - 1 - kShortMark.size() - kHashDigits;
  // Neither a character nor an escape is cut in two.
  while (cut > 0 && (static_cast<unsigned char>(encoded[cut]) & 0xC0) == 0x80) --cut;
  if (cut >= 1 && encoded[cut - 1] == '%') {
    cut -= 1;
  } else if (cut >= 2 && encoded[cut - 2] == '%') {
    cut -= 2;
  }
  return fmt::format("{}.{}{}{:016x}", id, std::string_view(encoded).substr(0, cut), kShortMark,
                     nameHash(name));
}

bool isShortenedFileName(std::string_view fileName) {
  if (fileName.size() < kShortMark.size() + kHashDigits) return false;
  std::string_view tail = fileName.substr(fileName.size() - kHashDigits);
  std::string_view mark =
      fileName.substr(fileName.size() - kHashDigits - kShortMark.size(), kShortMark.size());
  return mark == kShortMark && std::ranges::all_of(tail, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string encodeListName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '/':
        out += "%2F";
        break;
      case '\0':
        out += "%00";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string decodeListName(std::string_view fileName) {
  std::string out;
  out.reserve(fileName.size());
  for (size_t i = 0; i < fileName.size(); ++i) {
    if (fileName[i] == '%' && i + 2 < fileName.size()) {
      int hi = hexValue(fileName[i + 1]);
      int lo = hexValue(fileName[i + 2]);
      int byte = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
      if (byte == '%' || byte == '/' || byte == 0) {
        out += static_cast<char>(byte);
        i += 2;
        continue;
      }
    }
    out += fileName[i];
  }
  return out;
}

}  // namespace cartly
