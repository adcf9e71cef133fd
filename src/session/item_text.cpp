/*
 * Turns an item's quantity, unit, food and note into one line of text. displayText looks the ids
 * up in the catalog, gets the number from quantityText and joins the pieces; quantityText goes
 * through decimalText, or through nearestFraction and fractionText. displayRulesOf picks the rule
 * set that displayText takes. Nothing is kept between calls, so they need no order.
 */
#include "session/item_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace cartly {
namespace {

constexpr int64_t kMaxDenominator = 32;

// `n` must not be negative: a minus sign would index outside the table.
std::string digits(int64_t n, const char* const glyphs[10]) {
  std::string out;
  for (char c : std::to_string(n)) out += glyphs[c - '0'];
  return out;
}

std::string fractionText(int64_t num, int64_t den) {
  static const char* const sup[10] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  static const char* const sub[10] = {"₀", "₁", "₂", "₃", "₄", "₅", "₆", "₇", "₈", "₉"};
  return digits(num, sup) + "/" + digits(den, sub);
}

__extension__ typedef __int128 Wide;

// The fraction nearest to q >= 0 with a denominator of at most
// kMaxDenominator, worked out on q's exact binary value by continued
// fractions, as the server's Fraction.limit_denominator() does (on a tie the
// convergent wins over the semiconvergent).
std::pair<int64_t, int64_t> nearestFraction(double q) {
  int exp = 0;
  double mant = std::frexp(q, &exp);
  Wide n = static_cast<Wide>(std::ldexp(mant, 53));
  exp -= 53;
  // q is now exactly n * 2^exp, so an exponent of 0 or more means a whole number, capped to fit
  // int64_t.
  if (exp >= 0) return {static_cast<int64_t>(std::min(q, 9e18)), 1};
  // Keeps the shift below, and the products in the last comparison, within 128 bits.
  if (exp < -120) return {0, 1};
  Wide d = Wide{1} << -exp;
  // Reduces to lowest terms; for q = 0 the test on d ends the loop, at 0/1.
  while (n % 2 == 0 && d > 1) {
    n /= 2;
    d /= 2;
  }
  // Already exact. The loop below relies on this return: with so small a denominator the remainder
  // could reach 0 and the next step would divide by it.
  if (d <= kMaxDenominator) return {static_cast<int64_t>(n), static_cast<int64_t>(d)};
  const Wide den = d;
  Wide p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  while (true) {
    Wide a = n / d;
    Wide q2 = q0 + a * q1;
    if (q2 > kMaxDenominator) break;
    Wide p2 = p0 + a * p1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    Wide r = n - a * d;
    n = d;
    d = r;
  }
  // The largest k that keeps the denominator within the limit. For 0.33 the loop stops at 1/3 with
  // 0/1 before it, so k = 31 / 3 = 10 offers 10/31; 1/3 is nearer and wins.
  Wide k = (kMaxDenominator - q0) / q1;
  if (2 * d * (q0 + k * q1) <= den) return {static_cast<int64_t>(p1), static_cast<int64_t>(q1)};
  return {static_cast<int64_t>(p0 + k * p1), static_cast<int64_t>(q0 + k * q1)};
}

// The shortest form of q rounded to three places that reads back the same,
// without ".0" for whole numbers.
std::string decimalText(double q) {
  // Reading the rounded text back drops trailing zeros: 1.500 gives 1.5, and 2.000 gives 2.
  double r = std::strtod(fmt::format("{:.3f}", q).c_str(), nullptr);
  if (r == std::floor(r) && std::abs(r) < 1e15) return fmt::format("{}", static_cast<int64_t>(r));
  return fmt::format("{}", r);
}

template <typename Entry>
const Entry* findEntry(const std::vector<Entry>& entries, const std::string& id) {
  auto it = std::ranges::find(entries, id, &Entry::id);
  return it == entries.end() ? nullptr : &*it;
}

}  // namespace

std::string quantityText(double q, bool decimal) {
  if (decimal) return decimalText(q);
  std::string sign = q < 0 ? "-" : "";
  // 1.75 comes back as 7/4: whole part 7 / 4 = 1, rest 7 % 4 = 3.
  auto [num, den] = nearestFraction(std::abs(q));
  if (den == 1) return sign + std::to_string(num);
  if (num <= den) return sign + fractionText(num, den);
  return fmt::format("{}{} {}", sign, num / den, fractionText(num % den, den));
}

DisplayRules displayRulesOf(std::string_view version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
  int major = 0;
  auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), major);
  // Parsing stops at the first non-digit, so "v3.1.0" gives 3.
  if (ec != std::errc() || end == version.data()) return DisplayRules::kBeforeV3;
  return major >= 3 ? DisplayRules::kV3 : DisplayRules::kBeforeV3;
}

std::optional<std::string> displayText(const ItemDetails& d, const Catalog& catalog,
                                       DisplayRules rules) {
  const CatalogUnit* unit = nullptr;
  const CatalogFood* food = nullptr;
  if (!d.unitId.empty() && !(unit = findEntry(catalog.units, d.unitId))) return std::nullopt;
  if (!d.foodId.empty() && !(food = findEntry(catalog.foods, d.foodId))) return std::nullopt;
  const double q = d.quantity;
  const bool structured = unit || food;
  std::vector<std::string> parts;
  const bool everyQuantity = rules == DisplayRules::kV3;
  // A plain note "milk" of quantity 1 reads "milk" before v3 and "1 milk" from v3 on.
  if (q != 0 && (structured || everyQuantity || q != 1))
    parts.push_back(quantityText(q, unit && !unit->fraction));
  if (!structured) {
    parts.push_back(d.note);
  } else {
    if (q != 0 && unit) {
      const bool plural = q > 1;
      std::string text;
      if (unit->useAbbreviation) {
        text = plural && !unit->pluralAbbreviation.empty() ? unit->pluralAbbreviation
                                                           : unit->abbreviation;
      }
      // Also the fallback for a unit that asks for its abbreviation but has none.
      if (text.empty()) text = plural && !unit->pluralName.empty() ? unit->pluralName : unit->name;
      parts.push_back(text);
    }
    if (food) {
      const bool plural = q == 0 || q > 1;
      parts.push_back(plural && !food->pluralName.empty() ? food->pluralName : food->name);
    }
    if (!d.note.empty()) parts.push_back(d.note);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
  constexpr const char* kSpace = " \t\n\r\f\v";
  // An empty note leaves a trailing space after the quantity, so the ends are trimmed; spaces
  // inside stay.
  auto first = out.find_first_not_of(kSpace);
  if (first == std::string::npos) return std::string();
  return out.substr(first, out.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::string> labelName(const Catalog& catalog, const std::string& id) {
  if (const auto* label = findEntry(catalog.labels, id)) return label->name;
  return std::nullopt;
}

}  // namespace cartly
