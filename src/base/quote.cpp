/*
 * Builds a double-quoted, printable form of any byte string in one pass. ASCII bytes are escaped
 * or copied one at a time; a lead byte above them is decoded and checked as UTF-8 before the whole
 * sequence is copied, escaped as a code point, or given up one byte at a time. Each branch
 * advances the index itself, so a new branch must do so too or the loop never ends.
 */
#include "base/quote.h"

#include <cstdint>

#include <fmt/format.h>

namespace cartly {

std::string quoteText(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    switch (b) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\a':
        out += "\\a";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\v':
        out += "\\v";
        ++i;
        continue;
      default:
        break;
    }
    if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\x{:02x}", b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.push_back(char(b));
      ++i;
      continue;
    }
    // A multi-byte sequence: copied when valid, otherwise its first byte escaped.
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // The length test comes first, so the loop below never reads past the end. 0xC0 and 0xC1 could
    // only start overlong forms, and bytes above 0xF4 only code points past 0x10FFFF.
    bool valid = len > 0 && i + len <= s.size() && b >= 0xC2 && b <= 0xF4;
    // The lead byte gives the top bits and each continuation byte six more: E2 82 AC goes 0x2,
    // 0x82, 0x20AC.
    uint32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; valid && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (valid) {
      // Rejects three- and four-byte forms of code points that fit a shorter one, the surrogates,
      // and values past 0x10FFFF.
      valid = !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
              !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    }
    if (!valid) {
      out += fmt::format("\\x{:02x}", b);
      // Steps over one byte only, so a character after a broken sequence survives: E2 followed by
      // 'A' gives \xe2A.
      ++i;
    } else if (cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
      out += fmt::format("\\u{:04x}", cp);  // C1 controls and invisible separators
      i += len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace cartly
