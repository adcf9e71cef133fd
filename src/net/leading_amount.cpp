/*
 * Reads an amount off the front of a UTF-8 text and returns it with the text that follows.
 * parseLeadingAmount drives an AmountReader, asking for a decimal first and then for a fraction,
 * which may stand alone or add to a whole number. The reader's pos is the shared state: a
 * successful read moves it past the amount, and a failed one puts it back so the next form can be
 * tried from the same place.
 */
#include "net/leading_amount.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace cartly {

namespace {

// The code point at `pos` of UTF-8 `text` and its length in bytes; 0 for a
// byte that starts no valid sequence (taken as one byte).
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t pos) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the
  // comparisons and shifts below.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(pos);
  size_t length = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 0;
  // A sequence cut off by the end of the text counts as one bad byte, so nothing is read past the
  // end.
  if (length == 0 || pos + length > text.size()) return {0, 1};
  if (length == 1) return {b, 1};
  // Keeps the lead byte's payload bits. For "½", bytes C2 BD, the mask is 0x1F and leaves 2;
  // shifting by 6 and adding 0x3D gives U+00BD.
  char32_t cp = b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return {0, 1};
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  return {cp, length};
}

// The value of a unicode vulgar fraction ("½"), or 0.
double vulgarFraction(char32_t cp) {
  static constexpr std::pair<char32_t, double> kFractions[] = {
      {U'½', 1.0 / 2}, {U'⅓', 1.0 / 3}, {U'⅔', 2.0 / 3}, {U'¼', 1.0 / 4}, {U'¾', 3.0 / 4},
      {U'⅕', 1.0 / 5}, {U'⅖', 2.0 / 5}, {U'⅗', 3.0 / 5}, {U'⅘', 4.0 / 5}, {U'⅙', 1.0 / 6},
      {U'⅚', 5.0 / 6}, {U'⅐', 1.0 / 7}, {U'⅛', 1.0 / 8}, {U'⅜', 3.0 / 8}, {U'⅝', 5.0 / 8},
      {U'⅞', 7.0 / 8}, {U'⅑', 1.0 / 9}, {U'⅒', 1.0 / 10}};
  for (auto [c, value] : kFractions) {
    if (c == cp) return value;
  }
  return 0;
}

// The superscripts 1, 2 and 3 lie apart from the others in Unicode, hence their own cases. The -1
// for any other character ends the run in digits.
int superscriptDigit(char32_t cp) {
  switch (cp) {
    case U'⁰':
      return 0;
    case U'¹':
      return 1;
    case U'²':
      return 2;
    case U'³':
      return 3;
    default:
      return cp >= U'⁴' && cp <= U'⁹' ? static_cast<int>(cp - U'⁴') + 4 : -1;
  }
}

int subscriptDigit(char32_t cp) {
  return cp >= U'₀' && cp <= U'₉' ? static_cast<int>(cp - U'₀') : -1;
}

// Reads amounts off the front of a text, moving `pos` past what it read.
class AmountReader {
 public:
  explicit AmountReader(std::string_view text) : text_(text) {}
  size_t pos = 0;

  // "12" or "1.5"; with `fraction` also "1/2".
  std::optional<double> decimal(bool fraction) {
    size_t start = pos;
    double whole = digits(pos, [](char32_t c) { return c >= '0' && c <= '9' ? int(c - '0') : -1; });
    if (pos == start) return std::nullopt;
    // A point counts only with a digit after it: "2." reads as 2 and stops at the point, which
    // parseLeadingAmount then rejects.
    if (pos + 1 < text_.size() && text_[pos] == '.' &&
        std::isdigit(static_cast<unsigned char>(text_[pos + 1]))) {
      ++pos;
      digits(pos, [](char32_t c) { return c >= '0' && c <= '9' ? int(c - '0') : -1; });
      return std::strtod(std::string(text_.substr(start, pos - start)).c_str(), nullptr);
    }
    if (fraction && pos < text_.size() && text_[pos] == '/') {
      // Remembered so that "1/x" and "1/0" fall back to the whole number with pos at the slash.
      size_t slash = pos++;
      size_t denStart = pos;
      double den = digits(pos, [](char32_t c) { return c >= '0' && c <= '9' ? int(c - '0') : -1; });
      if (pos > denStart && den > 0) return whole / den;
      pos = slash;
    }
    return whole;
  }

  // "½", "³/₄" or "3/4".
  std::optional<double> fraction() {
    if (pos >= text_.size()) return std::nullopt;
    auto [cp, length] = codePointAt(text_, pos);
    if (double v = vulgarFraction(cp); v > 0) {
      pos += length;
      return v;
    }
    size_t start = pos;
    // For "³/₄" this reads 3, then the slash and the subscript 4 give 0.75. Without a complete
    // denominator pos goes back to the start.
    double num = digits(pos, superscriptDigit);
    if (pos > start && pos < text_.size()) {
      auto [slash, slashLength] = codePointAt(text_, pos);
      if (slash == U'/' || slash == U'⁄') {
        size_t denStart = pos + slashLength;
        size_t end = denStart;
        double den = digits(end, subscriptDigit);
        if (end > denStart && den > 0) {
          pos = end;
          return num / den;
        }
      }
    }
    pos = start;
    auto plain = decimal(true);
    // A number without a slash is no fraction, so "1 2" is not added up to 3.
    if (plain && pos > start &&
        text_.substr(start, pos - start).find('/') != std::string_view::npos) {
      return plain;
    }
    pos = start;
    return std::nullopt;
  }

 private:
  template <typename Digit>
  double digits(size_t& at, Digit digit) {
    // A double doesn't wrap on a long run of digits. No digits also gives 0, so callers compare
    // positions to tell that from a real zero.
    double value = 0;
    while (at < text_.size()) {
      auto [cp, length] = codePointAt(text_, at);
      int d = digit(cp);
      if (d < 0) break;
      value = value * 10 + d;
      at += length;
    }
    return value;
  }

  std::string_view text_;
};

}  // namespace

std::optional<LeadingAmount> parseLeadingAmount(std::string_view text) {
  AmountReader reader(text);
  double amount = 0;
  if (auto whole = reader.decimal(true)) {
    amount = *whole;
    // Only a plain whole number takes a fraction: "1/2 1/2" gives 0.5 and leaves the second "1/2"
    // in the rest.
    bool simple = text.substr(0, reader.pos).find_first_of("./") == std::string_view::npos;
    if (simple) {
      // A mixed amount: "1½", "1 ½", "1 ³/₄", "1 1/2".
      size_t afterWhole = reader.pos;
      if (reader.pos < text.size() && text[reader.pos] == ' ') ++reader.pos;
      if (auto part = reader.fraction()) {
        amount += *part;
      } else {
        // Gives the space back too. For "2 eggs" the check below would otherwise meet the "e" and
        // refuse the amount.
        reader.pos = afterWhole;
      }
    }
  } else if (auto part = reader.fraction()) {
    amount = *part;
  } else {
    return std::nullopt;
  }
  // The amount is a word of its own.
  if (reader.pos < text.size() && !std::isspace(static_cast<unsigned char>(text[reader.pos]))) {
    // So "2x" has no leading amount, while "2" alone has one with an empty rest.
    return std::nullopt;
  }
  size_t rest = reader.pos;
  while (rest < text.size() && std::isspace(static_cast<unsigned char>(text[rest]))) ++rest;
  return LeadingAmount{amount, std::string(text.substr(rest))};
}

}  // namespace cartly
