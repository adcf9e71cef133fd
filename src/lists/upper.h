// Upper-casing of single code points, as the sort key needs it. Internal to
// the lists module.
#pragma once

namespace cartly {

// The simple (one code point to one) upper case of a code point outside
// ASCII; `r` itself when it has none. See upper.cpp for the coverage.
char32_t toUpperBeyondAscii(char32_t r);

// The simple upper case of `r`, or `r` itself. ASCII, which most item texts
// are, stays inline.
inline char32_t toUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  return toUpperBeyondAscii(r);
}

}  // namespace cartly
