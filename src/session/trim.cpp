#include "session/trim.h"

#include <algorithm>

#include "lists/utf8.h"

namespace cartly {

namespace {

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
    size_t len;
    const char32_t cp = utf8::decodeRune(text.substr(i), len);
    if (!isSpace(cp)) {
      first = std::min(first, i);
      end = i + len;
    }
    i += len;
  }
  return first < end ? std::string(text.substr(first, end - first)) : std::string();
}

}  // namespace cartly
