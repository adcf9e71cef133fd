#include "session/trim.h"

#include <algorithm>
#include <utility>

namespace cartly {

namespace {

// The code point starting at s[i] and its length in bytes. A byte that starts
// no well-formed sequence (overlong forms included) stands for itself, as
// U+FFFD.
std::pair<char32_t, size_t> decodeAt(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t len = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  if (len == 0 || i + len > s.size()) return {U'\uFFFD', 1};
  char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {U'\uFFFD', 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[len] || cp > 0x10FFFF) return {U'\uFFFD', 1};
  return {cp, len};
}

// White space as the toolkit's text trimming knows it: the ASCII controls
// tab to carriage return, NEL, and the Unicode space, line and paragraph
// separators.
bool isSpace(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string trimSpace(std::string_view text) {
  size_t first = text.size();
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const auto [cp, len] = decodeAt(text, i);
    if (!isSpace(cp)) {
      first = std::min(first, i);
      end = i + len;
    }
    i += len;
  }
  return first < end ? std::string(text.substr(first, end - first)) : std::string();
}

}  // namespace cartly
