/*
 * Orders the items of a shopping list by a normalised form of their text, and turns lists into
 * JSON or plain text and JSON back into lists. Sorting goes through computeSortKey, whose results
 * stay in one process-wide cache guarded by a shared mutex; the unit words it strips are built
 * once, before their first use. The JSON writer escapes strings while appending to one buffer. The
 * reader walks the input with a single position and keeps its first error, which ends the loops
 * and becomes the result. Both directions, and the sort keys, rest on the UTF-8 and upper-casing
 * helpers at the top.
 */
#include "lists/lists.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace cartly {
namespace {

// ---------------------------------------------------------------------------
// UTF-8

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at the front of `s` (non-empty). Sets `len` to the
// bytes used; a byte that does not start a valid sequence (overlong forms,
// surrogates and values above U+10FFFF included) gives U+FFFD with len 1.
char32_t decodeRune(std::string_view s, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  // Gives the low six bits of continuation byte i, or -1 when it is missing or is not of the form
  // 10xxxxxx. A sequence cut off by the end of the text therefore fails like a malformed one,
  // without reading past the view.
  auto cont = [&](size_t i) -> int {
    if (i >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  // Set before the checks below so that each failing return reports one byte used. Callers then
  // step over that byte alone and try again at the next one.
  len = 1;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which
  // must be written as one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 < 0) return kReplacement;
    len = 2;
    return (char32_t(b0 & 0x1F) << 6) | char32_t(c1);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return kReplacement;
    // Four bits from the lead byte and six from each of the other two: E2 82 AC gives 0x2000 |
    // 0x80 | 0x2C = U+20AC.
    char32_t r = (char32_t(b0 & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
    // The lead byte alone can't rule out overlong forms or surrogates here, so the assembled value
    // is checked. E0 80 80 would come out as 0 and is refused.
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

// Encodes without checking, so the caller must pass a code point up to U+10FFFF that is not a
// surrogate. U+00BD, for instance, takes the two-byte branch: 0xC0 | 2 and 0x80 | 0x3D give C2 BD.
void appendRune(std::string& out, char32_t r) {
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

// ---------------------------------------------------------------------------
// Upper-casing

// Simple (one code point to one) upper-case mappings of Unicode 14, complete
// over all planes: Latin, Greek and Coptic, Cyrillic, Armenian, Georgian,
// Glagolitic, Cherokee, Deseret, Osage, Old Hungarian, Adlam, full-width
// forms and the rest. Code points whose only upper case takes several code
// points (ß, ŉ, the ligatures ﬀ to ﬆ, ...) map to themselves; the Greek
// letters with ypogegrammeni map to their prosgegrammeni forms (ᾳ to ᾼ).
// Each row maps lo..hi by adding delta; with step 2 only lo, lo+2, ... map
// and the code points between are left alone. Rows are sorted and disjoint.
struct CaseRange {
  char32_t lo, hi;
  // Signed, since an upper case can lie above its lower case: U+00FF plus 121 is U+0178.
  int32_t delta;
  uint8_t step;
};
constexpr CaseRange kUpperRanges[] = {
    {0x0061, 0x007A, -32, 1},    {0x00B5, 0x00B5, 743, 1},   {0x00E0, 0x00F6, -32, 1},
    {0x00F8, 0x00FE, -32, 1},    {0x00FF, 0x00FF, 121, 1},   {0x0101, 0x012F, -1, 2},
    {0x0131, 0x0131, -232, 1},   {0x0133, 0x0137, -1, 2},    {0x013A, 0x0148, -1, 2},
    {0x014B, 0x0177, -1, 2},     {0x017A, 0x017E, -1, 2},    {0x017F, 0x017F, -300, 1},
    {0x0180, 0x0180, 195, 1},    {0x0183, 0x0185, -1, 2},    {0x0188, 0x0188, -1, 1},
    {0x018C, 0x018C, -1, 1},     {0x0192, 0x0192, -1, 1},    {0x0195, 0x0195, 97, 1},
    {0x0199, 0x0199, -1, 1},     {0x019A, 0x019A, 163, 1},   {0x019E, 0x019E, 130, 1},
    {0x01A1, 0x01A5, -1, 2},     {0x01A8, 0x01A8, -1, 1},    {0x01AD, 0x01AD, -1, 1},
    {0x01B0, 0x01B0, -1, 1},     {0x01B4, 0x01B6, -1, 2},    {0x01B9, 0x01B9, -1, 1},
    {0x01BD, 0x01BD, -1, 1},     {0x01BF, 0x01BF, 56, 1},    {0x01C5, 0x01C5, -1, 1},
    {0x01C6, 0x01C6, -2, 1},     {0x01C8, 0x01C8, -1, 1},    {0x01C9, 0x01C9, -2, 1},
    {0x01CB, 0x01CB, -1, 1},     {0x01CC, 0x01CC, -2, 1},    {0x01CE, 0x01DC, -1, 2},
    {0x01DD, 0x01DD, -79, 1},    {0x01DF, 0x01EF, -1, 2},    {0x01F2, 0x01F2, -1, 1},
    {0x01F3, 0x01F3, -2, 1},     {0x01F5, 0x01F5, -1, 1},    {0x01F9, 0x021F, -1, 2},
    {0x0223, 0x0233, -1, 2},     {0x023C, 0x023C, -1, 1},    {0x023F, 0x0240, 10815, 1},
    {0x0242, 0x0242, -1, 1},     {0x0247, 0x024F, -1, 2},    {0x0250, 0x0250, 10783, 1},
    {0x0251, 0x0251, 10780, 1},  {0x0252, 0x0252, 10782, 1}, {0x0253, 0x0253, -210, 1},
    {0x0254, 0x0254, -206, 1},   {0x0256, 0x0257, -205, 1},  {0x0259, 0x0259, -202, 1},
    {0x025B, 0x025B, -203, 1},   {0x025C, 0x025C, 42319, 1}, {0x0260, 0x0260, -205, 1},
    {0x0261, 0x0261, 42315, 1},  {0x0263, 0x0263, -207, 1},  {0x0265, 0x0265, 42280, 1},
    {0x0266, 0x0266, 42308, 1},  {0x0268, 0x0268, -209, 1},  {0x0269, 0x0269, -211, 1},
    {0x026A, 0x026A, 42308, 1},  {0x026B, 0x026B, 10743, 1}, {0x026C, 0x026C, 42305, 1},
    {0x026F, 0x026F, -211, 1},   {0x0271, 0x0271, 10749, 1}, {0x0272, 0x0272, -213, 1},
    {0x0275, 0x0275, -214, 1},   {0x027D, 0x027D, 10727, 1}, {0x0280, 0x0280, -218, 1},
    {0x0282, 0x0282, 42307, 1},  {0x0283, 0x0283, -218, 1},  {0x0287, 0x0287, 42282, 1},
    {0x0288, 0x0288, -218, 1},   {0x0289, 0x0289, -69, 1},   {0x028A, 0x028B, -217, 1},
    {0x028C, 0x028C, -71, 1},    {0x0292, 0x0292, -219, 1},  {0x029D, 0x029D, 42261, 1},
    {0x029E, 0x029E, 42258, 1},  {0x0345, 0x0345, 84, 1},    {0x0371, 0x0373, -1, 2},
    {0x0377, 0x0377, -1, 1},     {0x037B, 0x037D, 130, 1},   {0x03AC, 0x03AC, -38, 1},
    {0x03AD, 0x03AF, -37, 1},    {0x03B1, 0x03C1, -32, 1},   {0x03C2, 0x03C2, -31, 1},
    {0x03C3, 0x03CB, -32, 1},    {0x03CC, 0x03CC, -64, 1},   {0x03CD, 0x03CE, -63, 1},
    {0x03D0, 0x03D0, -62, 1},    {0x03D1, 0x03D1, -57, 1},   {0x03D5, 0x03D5, -47, 1},
    {0x03D6, 0x03D6, -54, 1},    {0x03D7, 0x03D7, -8, 1},    {0x03D9, 0x03EF, -1, 2},
    {0x03F0, 0x03F0, -86, 1},    {0x03F1, 0x03F1, -80, 1},   {0x03F2, 0x03F2, 7, 1},
    {0x03F3, 0x03F3, -116, 1},   {0x03F5, 0x03F5, -96, 1},   {0x03F8, 0x03F8, -1, 1},
    {0x03FB, 0x03FB, -1, 1},     {0x0430, 0x044F, -32, 1},   {0x0450, 0x045F, -80, 1},
    {0x0461, 0x0481, -1, 2},     {0x048B, 0x04BF, -1, 2},    {0x04C2, 0x04CE, -1, 2},
    {0x04CF, 0x04CF, -15, 1},    {0x04D1, 0x052F, -1, 2},    {0x0561, 0x0586, -48, 1},
    {0x10D0, 0x10FA, 3008, 1},   {0x10FD, 0x10FF, 3008, 1},  {0x13F8, 0x13FD, -8, 1},
    {0x1C80, 0x1C80, -6254, 1},  {0x1C81, 0x1C81, -6253, 1}, {0x1C82, 0x1C82, -6244, 1},
    {0x1C83, 0x1C84, -6242, 1},  {0x1C85, 0x1C85, -6243, 1}, {0x1C86, 0x1C86, -6236, 1},
    {0x1C87, 0x1C87, -6181, 1},  {0x1C88, 0x1C88, 35266, 1}, {0x1D79, 0x1D79, 35332, 1},
    {0x1D7D, 0x1D7D, 3814, 1},   {0x1D8E, 0x1D8E, 35384, 1}, {0x1E01, 0x1E95, -1, 2},
    {0x1E9B, 0x1E9B, -59, 1},    {0x1EA1, 0x1EFF, -1, 2},    {0x1F00, 0x1F07, 8, 1},
    {0x1F10, 0x1F15, 8, 1},      {0x1F20, 0x1F27, 8, 1},     {0x1F30, 0x1F37, 8, 1},
    {0x1F40, 0x1F45, 8, 1},      {0x1F51, 0x1F57, 8, 2},     {0x1F60, 0x1F67, 8, 1},
    {0x1F70, 0x1F71, 74, 1},     {0x1F72, 0x1F75, 86, 1},    {0x1F76, 0x1F77, 100, 1},
    {0x1F78, 0x1F79, 128, 1},    {0x1F7A, 0x1F7B, 112, 1},   {0x1F7C, 0x1F7D, 126, 1},
    {0x1F80, 0x1F87, 8, 1},      {0x1F90, 0x1F97, 8, 1},     {0x1FA0, 0x1FA7, 8, 1},
    {0x1FB0, 0x1FB1, 8, 1},      {0x1FB3, 0x1FB3, 9, 1},     {0x1FBE, 0x1FBE, -7205, 1},
    {0x1FC3, 0x1FC3, 9, 1},      {0x1FD0, 0x1FD1, 8, 1},     {0x1FE0, 0x1FE1, 8, 1},
    {0x1FE5, 0x1FE5, 7, 1},      {0x1FF3, 0x1FF3, 9, 1},     {0x214E, 0x214E, -28, 1},
    {0x2170, 0x217F, -16, 1},    {0x2184, 0x2184, -1, 1},    {0x24D0, 0x24E9, -26, 1},
    {0x2C30, 0x2C5F, -48, 1},    {0x2C61, 0x2C61, -1, 1},    {0x2C65, 0x2C65, -10795, 1},
    {0x2C66, 0x2C66, -10792, 1}, {0x2C68, 0x2C6C, -1, 2},    {0x2C73, 0x2C73, -1, 1},
    {0x2C76, 0x2C76, -1, 1},     {0x2C81, 0x2CE3, -1, 2},    {0x2CEC, 0x2CEE, -1, 2},
    {0x2CF3, 0x2CF3, -1, 1},     {0x2D00, 0x2D25, -7264, 1}, {0x2D27, 0x2D27, -7264, 1},
    {0x2D2D, 0x2D2D, -7264, 1},  {0xA641, 0xA66D, -1, 2},    {0xA681, 0xA69B, -1, 2},
    {0xA723, 0xA72F, -1, 2},     {0xA733, 0xA76F, -1, 2},    {0xA77A, 0xA77C, -1, 2},
    {0xA77F, 0xA787, -1, 2},     {0xA78C, 0xA78C, -1, 1},    {0xA791, 0xA793, -1, 2},
    {0xA794, 0xA794, 48, 1},     {0xA797, 0xA7A9, -1, 2},    {0xA7B5, 0xA7C3, -1, 2},
    {0xA7C8, 0xA7CA, -1, 2},     {0xA7D1, 0xA7D1, -1, 1},    {0xA7D7, 0xA7D9, -1, 2},
    {0xA7F6, 0xA7F6, -1, 1},     {0xAB53, 0xAB53, -928, 1},  {0xAB70, 0xABBF, -38864, 1},
    {0xFF41, 0xFF5A, -32, 1},    {0x10428, 0x1044F, -40, 1}, {0x104D8, 0x104FB, -40, 1},
    {0x10597, 0x105A1, -39, 1},  {0x105A3, 0x105B1, -39, 1}, {0x105B3, 0x105B9, -39, 1},
    {0x105BB, 0x105BC, -39, 1},  {0x10CC0, 0x10CF2, -64, 1}, {0x118C0, 0x118DF, -32, 1},
    {0x16E60, 0x16E7F, -32, 1},  {0x1E922, 0x1E943, -34, 1},
};

// Finds the last row whose lo is not above r by binary search, which works only while the table
// stays sorted by lo. U+0101 lands in the row 0x0101..0x012F with step 2 and delta -1 and gives
// U+0100; U+0102 is at an odd distance from lo and stays as it is.
char32_t toUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  auto it = std::upper_bound(std::begin(kUpperRanges), std::end(kUpperRanges), r,
                             [](char32_t v, const CaseRange& c) { return v < c.lo; });
  // Nothing starts at or below r, so there is no row to step back to.
  if (it == std::begin(kUpperRanges)) return r;
  --it;
  // r lies in the gap between this row and the next, so it has no mapping.
  if (r > it->hi) return r;
  if (it->step == 2 && (r - it->lo) % 2 != 0) return r;
  return char32_t(int32_t(r) + it->delta);
}

// ---------------------------------------------------------------------------
// Item order

// The unit words, each upper-cased and followed by one blank, in the order a
// sort key is tested against them.
std::vector<std::string> excludes;

// The characters a sort key drops: the digits, '-', '(', ')', '/' and the
// vulgar fractions.
constexpr std::u32string_view kDropped =
    U"0123456789-()/\u00BD\u2153\u00BC\u2155\u2159\u2150\u215B\u2151\u2154\u2156\u00BE\u2157\u2158";

// Sees code points after upper-casing, which changes none of the dropped ones. A hyphen goes
// wherever it stands, so "all-purpose" is keyed as "ALLPURPOSE".
bool replacer(char32_t r) {
  return kDropped.find(r) != std::u32string_view::npos;
}

// Guards the filling of excludes. Once call_once has returned, the vector is only read, so
// computeSortKey can walk it without a lock.
std::once_flag itemOrderOnce;

void buildItemOrder() {
  // The text is split at blanks as well as line breaks, so "fluid ounce" yields the two words
  // FLUID and OUNCE, and some words occur twice. The order matters, because computeSortKey tests
  // the words in a single pass from first to last.
  constexpr std::string_view units =
      "tsp\nteaspoon\nteaspoons\ntbsp\ntablespoon\ntablespoons\nfloz\nfluid ounce\nfluid "
      "ounces\noz\nounce\nounces\nc\ncup\ncups\npt\npint\npints\nqt\nquart\nquarts\ngal\ngallon\n"
      "gallons\nlb\npound\npounds\ng\ngram\ngrams\npinch\npinches\nmL\nL\nfresh\ncan\n";
  auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  size_t i = 0;
  while (i < units.size()) {
    while (i < units.size() && isSpace(units[i])) ++i;
    size_t start = i;
    while (i < units.size() && !isSpace(units[i])) ++i;
    // Reached after the final line break, when only white space was left. Without this test an
    // entry holding a lone blank would be added.
    if (i == start) break;
    std::string word;
    // Casting a byte straight to a code point is right only while the unit list is plain ASCII;
    // other characters would have to go through decodeRune.
    for (char c : units.substr(start, i - start)) appendRune(word, toUpper(char32_t(c)));
    // The blank makes a unit match whole words only: "G " is removed from "G SALT", while "GARLIC"
    // keeps its first letter.
    word.push_back(' ');
    excludes.push_back(std::move(word));
  }
}

// Upper-cases the text, drops the characters of kDropped, strips leading blanks and then removes
// leading unit words. "2 cups Flour" becomes " CUPS FLOUR", then "CUPS FLOUR", then "FLOUR".
// Invalid bytes enter the key as U+FFFD.
std::string computeSortKey(std::string_view text) {
  // Must come before excludes is read below; on an empty vector no unit would be stripped, and
  // that key would then stay in the cache.
  initItemOrder();
  std::string key;
  key.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = toUpper(decodeRune(text.substr(i), len));
    i += len;
    if (!replacer(r)) appendRune(key, r);
  }
  std::string_view rest = key;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // One pass, in which several units can go if they appear in table order: "FLUID OUNCES MILK"
  // loses "FLUID " and later "OUNCES ". A text that is nothing but a unit, such as "CAN", keeps
  // it, as no blank follows.
  for (const std::string& unit : excludes) {
    if (rest.starts_with(unit)) rest.remove_prefix(unit.size());
  }
  return std::string(rest);
}

// One entry of sortableText: the text and its key in a single allocation, so
// that a lookup touches one block. Entries are never changed or freed, so a
// view of a key stays valid for the life of the process once it is read.
class KeyEntry {
 public:
  static KeyEntry* make(std::string_view text, std::string_view key) {
    // The header is followed directly by the text and then the key, with no terminators. With a
    // header of 8 bytes, the text "2 cups milk" (11) and the key "MILK" (4) take 23 bytes, and the
    // key starts at byte 19.
    void* mem = ::operator new(sizeof(KeyEntry) + text.size() + key.size());
    auto* e = new (mem) KeyEntry(uint32_t(text.size()), uint32_t(key.size()));
    std::copy(text.begin(), text.end(), e->bytes());
    std::copy(key.begin(), key.end(), e->bytes() + text.size());
    return e;
  }
  std::string_view text() const { return {bytes(), textSize_}; }
  std::string_view key() const { return {bytes() + textSize_, keySize_}; }

 private:
  KeyEntry(uint32_t textSize, uint32_t keySize) : textSize_(textSize), keySize_(keySize) {}
  // The characters begin right behind the object itself, so an entry is usable only when make()
  // allocated it; one on the stack or in a container would have no room for them.
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  uint32_t textSize_;
  uint32_t keySize_;
};

// sortableText: item text -> sort key, an open-addressing table of
// (hash, entry) slots, at most half full. Reads take the lock shared; inserts
// and growth take it exclusively. Only grows.
class KeyCache {
 public:
  // Public because the callers do the locking: they hold it around find() or insert(), which take
  // no lock themselves.
  std::shared_mutex mu;

  static uint64_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

  // Requires `mu` held, shared or exclusive.
  const KeyEntry* find(std::string_view text, uint64_t h) const {
    // With no slots the mask below would wrap around to the largest size_t and the first probe
    // would read outside the table.
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    // Linear probing that wraps at the end of the table. It terminates because the table is at
    // most half full, so a free slot always turns up, and since entries are never removed, a free
    // slot proves the text is absent.
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.entry == nullptr) return nullptr;
      // The stored hash is compared first, so that most slots of other texts are passed over
      // without touching their entries. The text must still be compared, as two texts can share a
      // hash.
      if (s.hash == h && s.entry->text() == text) return s.entry;
    }
  }

  // Requires `mu` held exclusively. Keeps an entry already there for `text`.
  const KeyEntry* insert(std::string_view text, uint64_t h, std::string_view key) {
    // Another thread may have added the text between the caller's failed lookup and its taking the
    // exclusive lock. A second entry would break the rule of one entry for each text.
    if (const KeyEntry* e = find(text, h)) return e;
    // Counts the entry about to be added. The first insert grows the empty table to 64 slots; the
    // 32nd entry still fits, since 2 * 32 is not above 64, and the 33rd doubles the table to 128.
    if (2 * (count_ + 1) > slots_.size()) grow();
    const KeyEntry* e = KeyEntry::make(text, key);
    place(Slot{h, e});
    ++count_;
    return e;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const KeyEntry* entry = nullptr;
  };

  // Takes the first free slot from the hash's home position. It neither looks for duplicates nor
  // counts, so it needs a table with a free slot and a text that is not yet in it.
  void place(Slot slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = size_t(slot.hash) & mask;
    while (slots_[i].entry != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  // Doubles the table and places each slot again, because the wider mask changes home positions.
  // Only pointers move; the entries stay where they are, so key views handed out earlier remain
  // valid.
  void grow() {
    std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(std::max<size_t>(64, 2 * slots_.size())));
    for (const Slot& s : old) {
      if (s.entry != nullptr) place(s);
    }
  }

  std::vector<Slot> slots_;  // size a power of two, or empty
  size_t count_ = 0;
};

KeyCache& sortableText() {
  static KeyCache* cache = new KeyCache();  // never destroyed: sorting may run during exit
  return *cache;
}

// The key of `text`, computed outside the lock on a miss. When two threads
// miss on the same text, the first insert wins and both read that entry.
std::string_view cachedKey(std::string_view text) {
  KeyCache& cache = sortableText();
  // Hashed before any lock is taken, and used for both the lookup and the insert.
  const uint64_t h = KeyCache::hash(text);
  {
    std::shared_lock lock(cache.mu);
    // The view may leave the scope of the lock because it points into an entry, not into the slot
    // table that a later insert can replace.
    if (const KeyEntry* e = cache.find(text, h)) return e->key();
  }
  std::string key = computeSortKey(text);
  std::unique_lock lock(cache.mu);
  // Returns the key held by the entry, not a view of the local string, which is gone when this
  // function returns.
  return cache.insert(text, h, key)->key();
}

}  // namespace

List newList(std::string name) {
  List list;
  list.Name = std::move(name);
  list.ID = -1;
  return list;
}

// Optional for callers, as computeSortKey calls it too; calling it early only moves the one-time
// work to a moment of their choosing. Repeated and concurrent calls are fine, since call_once
// makes later callers wait for the first.
void initItemOrder() {
  std::call_once(itemOrderOnce, buildItemOrder);
}

// Returns a copy, so the caller owns its key and need not know about the cache.
std::string sortKey(std::string_view text) {
  return std::string(cachedKey(text));
}

// Puts unchecked items before checked ones and orders each group by key, the same order that
// sortItems uses. Items equal in both are less in neither direction. The indices are not checked
// and must be below Items.size().
bool List::Less(size_t i, size_t j) const {
  const Item& a = Items[i];
  const Item& b = Items[j];
  const std::string_view ka = cachedKey(a.Text);
  const std::string_view kb = cachedKey(b.Text);
  if (a.Checked != b.Checked) return !a.Checked;
  return ka < kb;
}

void List::Swap(size_t i, size_t j) {
  std::swap(Items[i], Items[j]);
}

namespace {

// The first eight bytes of a key as a big-endian number, zero-padded: two
// prefixes compare like the bytes they hold, so only equal prefixes need the
// whole keys.
uint64_t keyPrefix(std::string_view key) {
  // "MILK" gives 0x4D494C4B00000000. The cast to unsigned char keeps bytes from 0x80 up from being
  // sign-extended over the bytes already placed. Zero padding can make a short key equal to a
  // longer one that goes on with zero bytes, which the full comparison then settles.
  uint64_t p = 0;
  const size_t n = std::min<size_t>(key.size(), 8);
  for (size_t i = 0; i < n; ++i) p |= uint64_t(static_cast<unsigned char>(key[i])) << (56 - 8 * i);
  return p;
}

}  // namespace

// Works in three steps: fetch the keys, sort small entries that stand for the items, then move
// each item to its place. The comparisons thus never touch the items or the lock.
void sortItems(List& list) {
  struct Entry {
    uint64_t prefix;
    std::string_view key;
    uint32_t index;
    bool checked;
  };
  const size_t n = list.Items.size();
  if (n < 2) return;
  std::vector<Entry> entries(n);
  std::vector<uint64_t> hashes(n);
  // Hashing needs no shared data, so it is done before the lock to keep the locked part down to
  // the lookups.
  for (size_t i = 0; i < n; ++i) hashes[i] = KeyCache::hash(list.Items[i].Text);
  std::vector<size_t> misses;
  KeyCache& cache = sortableText();
  {
    std::shared_lock lock(cache.mu);
    for (size_t i = 0; i < n; ++i) {
      const Item& item = list.Items[i];
      const KeyEntry* e = cache.find(item.Text, hashes[i]);
      // The key views the cache and not the item, so it stays valid when the items are moved at
      // the end. On a miss it is left empty and filled in below.
      entries[i] = {0, e ? e->key() : std::string_view(), uint32_t(i), item.Checked};
      if (e == nullptr) misses.push_back(i);
    }
  }
  // Has to wait until the shared lock is released: cachedKey locks the same mutex, exclusively for
  // an insert, and would block on this thread's own lock.
  for (size_t i : misses) entries[i].key = cachedKey(list.Items[i].Text);
  for (Entry& e : entries) e.prefix = keyPrefix(e.key);

  // The order is not stable: items with the same checked flag and the same key may end up in
  // either order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.checked != b.checked) return !a.checked;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.key < b.key;
  });
  // Position k takes the item that was at entries[k].index. Follow each cycle
  // of that permutation, moving items in place; a moved slot is marked by
  // pointing its entry at itself.
  std::vector<Item>& items = list.Items;
  for (size_t k = 0; k < n; ++k) {
    // Either the item already stands in its place or an earlier cycle has filled this slot and
    // marked it.
    if (entries[k].index == k) continue;
    // Emptying slot k opens the cycle; the held item goes into the cycle's last slot. For items C,
    // A, B with indices 1, 2, 0: C is held, A moves to slot 0, B to slot 1, and C lands in slot 2.
    Item held = std::move(items[k]);
    size_t j = k;
    while (true) {
      // Read before the next line overwrites it with the mark, and needed afterwards as the next
      // slot to fill.
      const size_t from = entries[j].index;
      entries[j].index = uint32_t(j);
      if (from == k) {
        items[j] = std::move(held);
        break;
      }
      items[j] = std::move(items[from]);
      j = from;
    }
  }
}

// ---------------------------------------------------------------------------
// JSON writing

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  // Copies the bytes from run up to i, excluding i. It must therefore be called before i moves
  // past a byte that gets escaped, and run must be set again after that.
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      size_t len;
      char32_t r = decodeRune(s.substr(i), len);
      // Both conditions are needed: a correctly encoded U+FFFD also decodes to kReplacement, but
      // with length 3, and is copied through unchanged.
      if (r == kReplacement && len == 1) {
        flush();
        out.append("\\ufffd");
        i += 1;
        run = i;
      } else if (r == 0x2028 || r == 0x2029) {
        flush();
        out.append(r == 0x2028 ? "\\u2028" : "\\u2029");
        i += len;
        run = i;
      } else {
        i += len;
      }
      continue;
    }
    // Besides what JSON demands, '<', '>' and '&' fall through to the escapes below, so the output
    // holds none of them in raw form. The byte 0x7F is copied as it is.
    if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
      ++i;
      continue;
    }
    flush();
    switch (b) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    ++i;
    run = i;
  }
  flush();
  out.push_back('"');
}

namespace {

void appendInt(std::string& out, int64_t v) {
  // Enough for the longest value, -9223372036854775808 with its 20 characters, so to_chars cannot
  // run out of room and its error code is not looked at.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendItem(std::string& out, const Item& item) {
  out.append("{\"title\":");
  appendJsonString(out, item.Title);
  out.append(",\"text\":");
  appendJsonString(out, item.Text);
  out.append(",\"quantity\":");
  appendInt(out, item.Quantity);
  out.append(item.Checked ? ",\"checked\":true}" : ",\"checked\":false}");
}

}  // namespace

std::string toJson(const Item& item) {
  std::string out;
  appendItem(out, item);
  return out;
}

std::string toJson(const List& list) {
  std::string out;
  // Only a guess at the final size, to save reallocations; the constants cover member names and
  // punctuation. Escapes can make the text longer, and the string then grows as usual.
  size_t estimate = 48 + list.Name.size() + list.Group.size();
  for (const Item& item : list.Items) estimate += 56 + item.Title.size() + item.Text.size();
  out.reserve(estimate);
  out.append("{\"name\":");
  appendJsonString(out, list.Name);
  out.append(",\"group\":");
  appendJsonString(out, list.Group);
  out.append(",\"items\":");
  // The flag counts only while the list is empty. Items added to a list that was read with null
  // items are written as an array even if the flag is still set.
  if (list.NullItems && list.Items.empty()) {
    out.append("null");
  } else {
    out.push_back('[');
    for (size_t i = 0; i < list.Items.size(); ++i) {
      if (i > 0) out.push_back(',');
      appendItem(out, list.Items[i]);
    }
    out.push_back(']');
  }
  out.append(",\"id\":");
  appendInt(out, list.ID);
  out.push_back('}');
  return out;
}

// ---------------------------------------------------------------------------
// JSON reading

namespace {

// A small reader for exactly the shape of a list: an object whose members
// fill the fields it knows and whose other members are checked for syntax
// and skipped. Errors name the byte offset of the fault.
class ListReader {
 public:
  explicit ListReader(std::string_view in) : in_(in) {}

  Result<List> read() {
    List list;
    skipSpace();
    if (peek() != '{') {
      if (!ok()) return fail(*err_);
      return fail(typeError("list", "object"));
    }
    readList(list);
    if (ok()) {
      // The list has ended, so only white space may follow; "{} x" fails here at the offset of the
      // x.
      skipSpace();
      if (pos_ < in_.size()) syntaxError("after top-level value");
    }
    if (!ok()) return fail(*err_);
    return list;
  }

 private:
  static constexpr int kMaxDepth = 512;

  std::string_view in_;
  size_t pos_ = 0;
  // While this is set ok() is false, which ends the member and element loops. Functions that can
  // fail leave their report here instead of returning it.
  std::optional<Error> err_;

  bool ok() const { return !err_.has_value(); }
  // The cast keeps the byte 0xFF at 255, distinct from the -1 that marks the end.
  int peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1; }

  void setError(Error e) {
    // Keeps the first error, so that a follow-on error raised while the calls unwind can't hide
    // the real cause.
    if (ok()) err_ = std::move(e);
  }

  void syntaxError(std::string_view where) {
    if (pos_ >= in_.size()) {
      setError(Error("json: unexpected end of input"));
      return;
    }
    unsigned char c = static_cast<unsigned char>(in_[pos_]);
    std::string shown =
        (c >= 0x20 && c < 0x7F) ? fmt::format("'{}'", char(c)) : fmt::format("byte 0x{:02x}", c);
    setError(Error(fmt::format("json: invalid character {} {} at offset {}", shown, where, pos_)));
  }

  // Judges the value by its first byte and builds the error without recording it; the caller has
  // to return it or pass it to setError. It must be called before the value is consumed, since the
  // message uses the current position.
  Error typeError(std::string_view field, std::string_view want) {
    std::string got = "value";
    switch (peek()) {
      case '{':
        got = "object";
        break;
      case '[':
        got = "array";
        break;
      case '"':
        got = "string";
        break;
      case 't':
      case 'f':
        got = "bool";
        break;
      case 'n':
        got = "null";
        break;
      default:
        got = "number";
    }
    return Error(fmt::format("json: cannot read {} into {} ({} wanted) at offset {}", got, field,
                             want, pos_));
  }

  void skipSpace() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }

  bool consume(char c) {
    skipSpace();
    if (peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool literal(std::string_view word) {
    // Does not look at what follows the word: in "truex" the x is left over and rejected by
    // whoever expects a comma or closing bracket next.
    if (in_.substr(pos_).starts_with(word)) {
      pos_ += word.size();
      return true;
    }
    syntaxError("in literal");
    return false;
  }

  // After skipSpace: true (and consumed) when the value is null.
  bool readNull() {
    if (peek() != 'n') return false;
    // A word such as "nope" also ends up here and sets the error, yet the function still returns
    // true. Callers must rely on ok() to tell the two apart.
    literal("null");
    return true;
  }

  // Folds only the key, and only ASCII letters, so name must be given in lower case: "ID" and "Id"
  // both match "id".
  static bool sameName(std::string_view key, std::string_view name) {
    if (key.size() != name.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      char a = key[i], b = name[i];
      if (a >= 'A' && a <= 'Z') a = char(a + 32);
      if (a != b) return false;
    }
    return true;
  }

  // Calls member(key) for each member of the object at pos_ (which must be
  // '{'); member must read the value.
  template <class F>
  void readObject(F&& member) {
    ++pos_;  // '{'
    // An empty object is accepted only here. After a comma the loop demands another key, so
    // {"id":1,} is a syntax error.
    if (consume('}')) return;
    while (ok()) {
      skipSpace();
      if (peek() != '"') {
        syntaxError("looking for beginning of object key string");
        return;
      }
      std::string key = readString();
      if (!ok()) return;
      if (!consume(':')) {
        syntaxError("after object key");
        return;
      }
      skipSpace();
      // The key is a local string, so the view passed on is valid only during this call.
      member(std::string_view(key));
      if (!ok()) return;
      if (consume(',')) continue;
      if (consume('}')) return;
      syntaxError("after object key:value pair");
    }
  }

  void readList(List& list) {
    // Tells a missing "items" from an empty array: the first sets NullItems and is written back as
    // null, the second as [].
    bool sawItems = false;
    readObject([&](std::string_view key) {
      if (sameName(key, "name")) {
        readText(list.Name, "List.name");
      } else if (sameName(key, "group")) {
        readText(list.Group, "List.group");
      } else if (sameName(key, "id")) {
        readInt(list.ID, "List.id");
      } else if (sameName(key, "items")) {
        sawItems = true;
        readItems(list);
      } else {
        skipValue(0);
      }
    });
    if (!sawItems) list.NullItems = true;
  }

  void readItems(List& list) {
    if (readNull()) {
      list.Items.clear();
      list.NullItems = true;
      return;
    }
    if (peek() != '[') {
      setError(typeError("List.items", "array"));
      return;
    }
    // A repeated "items" member replaces the earlier one, so both the items and the null flag it
    // left are reset.
    list.Items.clear();
    list.NullItems = false;
    ++pos_;
    if (consume(']')) return;
    while (ok()) {
      skipSpace();
      // The reference stays valid because the vector does not grow again until this element is
      // read. A null element leaves a default item in the list rather than being dropped.
      Item& item = list.Items.emplace_back();
      if (!readNull()) {
        if (peek() != '{') {
          setError(typeError("List.items", "object"));
          return;
        }
        readItem(item);
      }
      if (!ok()) return;
      if (consume(',')) continue;
      if (consume(']')) return;
      syntaxError("after array element");
    }
  }

  void readItem(Item& item) {
    readObject([&](std::string_view key) {
      if (sameName(key, "title")) {
        readText(item.Title, "Item.title");
      } else if (sameName(key, "text")) {
        readText(item.Text, "Item.text");
      } else if (sameName(key, "quantity")) {
        readInt(item.Quantity, "Item.quantity");
      } else if (sameName(key, "checked")) {
        // Leaves only the lambda, that is, this one member; readObject goes on with the next. The
        // flag keeps the value it had.
        if (readNull()) return;
        if (peek() == 't') {
          if (literal("true")) item.Checked = true;
        } else if (peek() == 'f') {
          if (literal("false")) item.Checked = false;
        } else {
          setError(typeError("Item.checked", "bool"));
        }
      } else {
        skipValue(0);
      }
    });
  }

  void readText(std::string& field, std::string_view name) {
    // Null leaves the field untouched, so after an earlier member of the same name it keeps that
    // member's text.
    if (readNull()) return;
    if (peek() != '"') {
      setError(typeError(name, "string"));
      return;
    }
    std::string s = readString();
    if (ok()) field = std::move(s);
  }

  // Scans a number at pos_; gives its text, or empty after a syntax error.
  // `integral` tells whether it has neither fraction nor exponent.
  std::string_view scanNumber(bool& integral) {
    size_t start = pos_;
    integral = true;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (peek() == '-') ++pos_;
    // A leading zero ends the whole part. In "012" the number is just "0", and the caller then
    // fails on the 1 where it expects a separator.
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      syntaxError("in numeric literal");
      return {};
    }
    if (peek() == '.') {
      integral = false;
      ++pos_;
      if (!digits()) {
        syntaxError("after decimal point in numeric literal");
        return {};
      }
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) {
        syntaxError("in exponent of numeric literal");
        return {};
      }
    }
    return in_.substr(start, pos_ - start);
  }

  void readInt(int64_t& field, std::string_view name) {
    if (readNull()) return;
    int c = peek();
    // Sorts out values that are no number at all, so that a quoted "12" is reported as a string in
    // the wrong place and not as a malformed number.
    if (c != '-' && !(c >= '0' && c <= '9')) {
      setError(typeError(name, "integer"));
      return;
    }
    // Kept because scanNumber moves the position, while the message below should name where the
    // number begins.
    size_t start = pos_;
    bool integral;
    std::string_view text = scanNumber(integral);
    if (!ok()) return;
    int64_t v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at a point or exponent without an error, hence the separate test of
    // integral: 1.0 and 1e3 are refused although their values are whole. 9223372036854775808 is
    // one above the range and fails through res.ec.
    if (!integral || res.ec != std::errc() || res.ptr != text.data() + text.size()) {
      setError(
          Error(fmt::format("json: cannot read number {} into {} (a whole number within "
                            "64 bits wanted) at offset {}",
                            text, name, start)));
      return;
    }
    field = v;
  }

  // Reads a string literal at pos_ (which must be '"'), escapes resolved.
  // Invalid UTF-8 and lone surrogate escapes become U+FFFD.
  std::string readString() {
    std::string out;
    ++pos_;
    while (true) {
      size_t run = pos_;
      while (pos_ < in_.size()) {
        auto b = static_cast<unsigned char>(in_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++pos_;
      }
      out.append(in_.data() + run, pos_ - run);
      if (pos_ >= in_.size()) {
        syntaxError("in string literal");
        return {};
      }
      auto b = static_cast<unsigned char>(in_[pos_]);
      if (b == '"') {
        ++pos_;
        return out;
      }
      if (b < 0x20) {
        syntaxError("in string literal");
        return {};
      }
      if (b >= 0x80) {
        size_t len;
        char32_t r = decodeRune(in_.substr(pos_), len);
        // Only the offending byte is replaced: for C3 28 the result is U+FFFD followed by "(",
        // because 28 is read afresh in the next round.
        if (r == kReplacement && len == 1) {
          appendRune(out, kReplacement);
        } else {
          out.append(in_.data() + pos_, len);
        }
        pos_ += len;
        continue;
      }
      // Backslash escape.
      ++pos_;
      int e = peek();
      // Moves past the escape letter before it is known to be valid, even at the end of the input.
      // The default branch steps back so that the error points at the letter, or reports the end.
      ++pos_;
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          int32_t r = readHex4();
          if (r < 0) return {};
          if (r >= 0xD800 && r < 0xDC00 && in_.substr(pos_).starts_with("\\u")) {
            size_t save = pos_;
            pos_ += 2;
            int32_t low = readHex4();
            if (low < 0) return {};
            if (low >= 0xDC00 && low <= 0xDFFF) {
              r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;  // the second escape stands on its own
              r = kReplacement;
            }
          } else if (r >= 0xD800 && r <= 0xDFFF) {
            r = kReplacement;
          }
          appendRune(out, char32_t(r));
          break;
        }
        default:
          --pos_;
          syntaxError("in string escape code");
          return {};
      }
    }
  }

  // Accepts digits in either case. The result is at most 0xFFFF, so -1 can't be mistaken for a
  // value; on failure the position stays at the bad digit.
  int32_t readHex4() {
    int32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int c = peek();
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) {
        syntaxError("in \\u hexadecimal character escape");
        return -1;
      }
      v = v * 16 + d;
      ++pos_;
    }
    return v;
  }

  // Checks and skips any value at pos_ (after skipSpace).
  void skipValue(int depth) {
    // Each nested object or array recurses once more, so this bounds the stack that hostile or
    // broken input can use. The skipped value itself has depth 0, and a value at depth 513 fails.
    if (depth > kMaxDepth) {
      setError(Error(fmt::format("json: nesting deeper than {} at offset {}", kMaxDepth, pos_)));
      return;
    }
    int c = peek();
    if (c == '{') {
      // The keys are ignored, but readObject still checks their syntax and that of the separators.
      readObject([&](std::string_view) { skipValue(depth + 1); });
    } else if (c == '[') {
      ++pos_;
      if (consume(']')) return;
      while (ok()) {
        skipSpace();
        skipValue(depth + 1);
        if (!ok()) return;
        if (consume(',')) continue;
        if (consume(']')) return;
        syntaxError("after array element");
      }
    } else if (c == '"') {
      (void)readString();
    } else if (c == 't') {
      literal("true");
    } else if (c == 'f') {
      literal("false");
    } else if (c == 'n') {
      literal("null");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      bool integral;
      (void)scanNumber(integral);
    } else {
      syntaxError("looking for beginning of value");
    }
  }
};

}  // namespace

Result<List> parseList(std::string_view json) {
  // The returned list owns its strings, so json only has to stay valid during this call.
  return ListReader(json).read();
}

// ---------------------------------------------------------------------------
// Text form

namespace {

// One body for both forms, so that they differ only in the labels. An item reads {t x 1 false}
// without them and {Title:t Text:x Quantity:1 Checked:false} with them. Texts are not escaped, so
// the output can't be read back reliably.
template <bool Named>
std::string formatListImpl(const List& list) {
  auto label = [](std::string_view name) {
    return Named ? fmt::format("{}:", name) : std::string();
  };
  std::string out = "{";
  out += label("Name") + list.Name + " " + label("Group") + list.Group + " " + label("Items") + "[";
  for (size_t i = 0; i < list.Items.size(); ++i) {
    const Item& it = list.Items[i];
    if (i > 0) out += ' ';
    // The doubled braces are fmt's way of writing a literal brace; the three at each end are one
    // such pair and one placeholder brace.
    out += fmt::format("{{{}{} {}{} {}{} {}{}}}", label("Title"), it.Title, label("Text"), it.Text,
                       label("Quantity"), it.Quantity, label("Checked"), it.Checked);
  }
  out += "] " + label("ID") + std::to_string(list.ID) + "}";
  return out;
}

}  // namespace

std::string formatList(const List& list) {
  return formatListImpl<false>(list);
}
std::string formatListFields(const List& list) {
  return formatListImpl<true>(list);
}

}  // namespace cartly
