// UTF-8 decoding and encoding of single code points, shared by the sort key,
// the JSON reader and writer, and the session's trimming of typed text.
//
// Defined here, inline, because all three call them once per character in
// their inner loops.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cartly::utf8 {

// What a byte that does not start a valid sequence decodes to.
inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at the front of `s` (non-empty). Sets `len` to the
// bytes used; a byte that does not start a valid sequence (overlong forms,
// surrogates and values above U+10FFFF included) gives U+FFFD with len 1, so
// the caller can tell a decoding error from an encoded U+FFFD (len 3).
inline char32_t decodeRune(std::string_view s, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  auto cont = [&](size_t i) -> int {
    if (i >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  len = 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 < 0) return kReplacement;
    len = 2;
    return (char32_t(b0 & 0x1F) << 6) | char32_t(c1);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return kReplacement;
    char32_t r = (char32_t(b0 & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return kReplacement;
    len = 3;
    return r;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return kReplacement;
    char32_t r =
        (char32_t(b0 & 0x07) << 18) | (char32_t(c1) << 12) | (char32_t(c2) << 6) | char32_t(c3);
    if (r < 0x10000 || r > 0x10FFFF) return kReplacement;
    len = 4;
    return r;
  }
  return kReplacement;
}

// Appends the UTF-8 form of `r`, which must be a code point (at most
// U+10FFFF); surrogates are not checked.
inline void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(char(r));
  } else if (r < 0x800) {
    out.push_back(char(0xC0 | (r >> 6)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(char(0xE0 | (r >> 12)));
    out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (r >> 18)));
    out.push_back(char(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(char(0x80 | (r & 0x3F)));
  }
}

}  // namespace cartly::utf8
