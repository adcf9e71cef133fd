// The shopping data of a current Mealie server: how items are stored, shown,
// merged and replaced, after Mealie's own rules.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numeric>
#include <random>
#include <stdexcept>

#include "testing/fake_mealie_impl.h"

namespace cartly::fake {
namespace {

// Mealie shows at most this many decimals, and fractions up to this
// denominator, for quantities.
constexpr int kQuantityDecimals = 3;
constexpr int64_t kMaxDenominator = 32;

bool isNumber(const Json& v) {
  return v.is_number();
}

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

// The fraction nearest to q >= 0 whose denominator is at most
// kMaxDenominator, worked out exactly on the binary value of q the way
// Python's Fraction(q).limit_denominator() does (continued fractions; on a
// tie the convergent wins over the semiconvergent).
std::pair<int64_t, int64_t> nearestFraction(double q) {
  int exp = 0;
  double mant = std::frexp(q, &exp);  // q = mant * 2^exp, 0.5 <= mant < 1
  Wide n = static_cast<Wide>(std::ldexp(mant, 53));
  exp -= 53;
  if (exp >= 0) return {static_cast<int64_t>(std::min(q, 9e18)), 1};
  if (exp < -120) return {0, 1};  // far below 1/64: rounds to nothing
  Wide d = Wide{1} << -exp;
  while (n % 2 == 0 && d > 1) {
    n /= 2;
    d /= 2;
  }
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
  Wide k = (kMaxDenominator - q0) / q1;
  if (2 * d * (q0 + k * q1) <= den) return {static_cast<int64_t>(p1), static_cast<int64_t>(q1)};
  return {static_cast<int64_t>(p0 + k * p1), static_cast<int64_t>(q0 + k * q1)};
}

// Python's str() of a float that round() left with at most three decimals:
// the shortest form that reads back the same, with ".0" dropped for whole
// numbers.
std::string decimalText(double q) {
  // "%.3f" rounds the exact binary value, as Python's round(q, 3) does.
  double r = std::strtod(fmt::format("{:.{}f}", q, kQuantityDecimals).c_str(), nullptr);
  if (r == std::floor(r) && std::abs(r) < 1e15) return fmt::format("{}", static_cast<int64_t>(r));
  return fmt::format("{}", r);
}

// The quantity as Mealie writes it: a decimal for a unit that turns
// fractions off ("1.5"), otherwise, with or without a unit, a fraction of
// superscript and subscript digits, mixed when above one ("1 ³/₄").
std::string quantityText(double q, bool decimal) {
  if (decimal) return decimalText(q);
  std::string sign = q < 0 ? "-" : "";
  auto [num, den] = nearestFraction(std::abs(q));
  if (den == 1) return sign + std::to_string(num);
  if (num <= den) return sign + fractionText(num, den);
  return fmt::format("{}{} {}", sign, num / den, fractionText(num % den, den));
}

// A unit as a display names it: its abbreviation when it says so, else its
// name; plural forms when `plural` and the unit has them.
std::string unitText(const Json& u, bool plural) {
  std::string text;
  if (u["useAbbreviation"] == true)
    text = plural && !str(u["pluralAbbreviation"]).empty() ? str(u["pluralAbbreviation"])
                                                           : str(u["abbreviation"]);
  if (text.empty())
    text = plural && !str(u["pluralName"]).empty() ? str(u["pluralName"]) : str(u["name"]);
  return text;
}

// The parts joined by spaces, then Python's str.strip() for the ASCII white
// space a note may carry.
std::string joinedAndStripped(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
  constexpr const char* kSpace = " \t\n\r\f\v";
  auto first = out.find_first_not_of(kSpace);
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(kSpace) - first + 1);
}

// The standard units v3 converts between (its StandardizedUnitType), by the
// size of one in the base unit of their kind (ml, g), as its unit registry
// (pint) defines them: US cups and fluid ounces, avoirdupois ounces and
// pounds.
struct StandardUnit {
  const char* name;
  bool volume;
  double size;
};
constexpr StandardUnit kStandardUnits[] = {{"fluid_ounce", true, 29.5735295625},
                                           {"cup", true, 236.5882365},
                                           {"milliliter", true, 1},
                                           {"liter", true, 1000},
                                           {"ounce", false, 28.349523125},
                                           {"pound", false, 453.59237},
                                           {"gram", false, 1},
                                           {"kilogram", false, 1000}};

const StandardUnit* standardUnit(const std::string& name) {
  for (const auto& u : kStandardUnits) {
    if (name == u.name) return &u;
  }
  return nullptr;
}

}  // namespace

std::string newUuid() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t hi = rng(), lo = rng();
  hi = (hi & ~uint64_t{0xF000}) | 0x4000;                      // version 4
  lo = (lo & ~(uint64_t{0xC} << 60)) | (uint64_t{0x8} << 60);  // RFC 4122 variant
  std::string hex = fmt::format("{:016x}{:016x}", hi, lo);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

bool isUuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

HttpError validationError(std::string type, Json loc, std::string msg, Json input) {
  return {422, Json::array({{{"type", std::move(type)},
                             {"loc", std::move(loc)},
                             {"msg", std::move(msg)},
                             {"input", std::move(input)}}})};
}

HttpError serverError() {
  return {500, "Internal Server Error"};
}

HttpError notFoundError() {
  return {404, {{"message", "Not found."}, {"error", true}, {"exception", nullptr}}};
}

ModernStore::ModernStore(MealieApi api)
    : api_(api), groupId_(newUuid()), householdId_(newUuid()), userId_(newUuid()) {}

std::string ModernStore::now() {
  using namespace std::chrono;
  int64_t micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  lastMicros_ = std::max(micros, lastMicros_ + 1);
  std::time_t secs = static_cast<std::time_t>(lastMicros_ / 1000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06d}Z", tm, lastMicros_ % 1000000);
}

const Json* ModernStore::find(const std::map<std::string, Json>& m, const Json& id) const {
  if (!id.is_string()) return nullptr;
  auto it = m.find(id.get<std::string>());
  return it == m.end() ? nullptr : &it->second;
}

std::string ModernStore::addLabel(const std::string& name, const std::string& color) {
  std::string id = newUuid();
  labels_[id] = {{"name", name}, {"color", color}, {"groupId", groupId_}, {"id", id}};
  // Mealie adds a new label to the label settings of every list, last.
  for (auto& [listId, list] : lists_) {
    Json& settings = list["labelSettings"];
    settings.push_back({{"shoppingListId", listId},
                        {"labelId", id},
                        {"position", settings.size()},
                        {"id", newUuid()}});
  }
  return id;
}

std::string ModernStore::addUnit(const Json& fields) {
  std::string id = newUuid(), at = now();
  Json unit = {{"id", id},
               {"name", ""},
               {"pluralName", nullptr},
               {"description", ""},
               {"extras", Json::object()},
               {"onHand", false},
               {"fraction", true},
               {"abbreviation", ""},
               {"pluralAbbreviation", ""},
               {"useAbbreviation", false},
               {"aliases", Json::array()},
               {"createdAt", at},
               {stampKey(), at}};
  if (api_ == MealieApi::kV3) {
    unit["standardQuantity"] = nullptr;
    unit["standardUnit"] = nullptr;
  }
  for (const auto& [key, value] : fields.items()) {
    if (key != "id") unit[key] = value;
  }
  if (api_ == MealieApi::kV3) {
    // One without the other, or a quantity not above 0, is neither.
    const Json& q = unit["standardQuantity"];
    if (str(unit["standardUnit"]).empty() || !q.is_number() || q.get<double>() <= 0) {
      unit["standardQuantity"] = nullptr;
      unit["standardUnit"] = nullptr;
    }
  }
  units_[id] = std::move(unit);
  return id;
}

std::string ModernStore::addFood(const std::string& name, const std::string& pluralName,
                                 std::optional<std::string> labelId) {
  std::string id = newUuid(), at = now();
  foods_[id] = {{"id", id},
                {"name", name},
                {"pluralName", pluralName.empty() ? Json() : Json(pluralName)},
                {"description", ""},
                {"extras", Json::object()},
                {"onHand", false},
                {"labelId", labelId ? Json(*labelId) : Json()},
                {"aliases", Json::array()},
                {"createdAt", at},
                {stampKey(), at}};
  return id;
}

std::vector<Json> ModernStore::catalogOut(const std::string& kind) const {
  const auto& all = kind == "units" ? units_ : kind == "foods" ? foods_ : labels_;
  std::vector<Json> out;
  for (const auto& [id, entry] : all) {
    Json j = entry;
    if (kind == "foods") {
      const Json* label = find(labels_, entry["labelId"]);
      j["label"] = label ? *label : Json();
    }
    out.push_back(std::move(j));
  }
  return out;
}

std::string ModernStore::addList(const Json& name, const Json& extras) {
  std::string id = newUuid(), at = now();
  lists_[id] = {{"id", id},
                {"name", name},
                {"extras", extras},
                {"createdAt", at},
                {"updatedAt", at},
                {"groupId", groupId_},
                {"householdId", householdId_},
                {"userId", userId_}};
  // A new list's label settings hold every label, by name.
  std::vector<const Json*> labels;
  for (const auto& [labelId, label] : labels_) labels.push_back(&label);
  std::stable_sort(labels.begin(), labels.end(), [](const Json* a, const Json* b) {
    return str((*a)["name"]) < str((*b)["name"]);
  });
  Json settings = Json::array();
  for (const Json* label : labels) {
    settings.push_back({{"shoppingListId", id},
                        {"labelId", (*label)["id"]},
                        {"position", settings.size()},
                        {"id", newUuid()}});
  }
  lists_[id]["labelSettings"] = std::move(settings);
  listOrder_.push_back(id);
  return id;
}

const Json* ModernStore::item(const std::string& id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

std::vector<Json> ModernStore::itemsOf(const std::string& listId) const {
  std::vector<Json> out;
  for (const auto& [id, it] : items_) {
    if (it["shoppingListId"] == listId) out.push_back(it);
  }
  std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return std::pair(a["position"].get<int64_t>(), a["seq"].get<uint64_t>()) <
           std::pair(b["position"].get<int64_t>(), b["seq"].get<uint64_t>());
  });
  return out;
}

std::vector<Json> ModernStore::itemsByCreation() const {
  std::vector<Json> out;
  for (const auto& [id, it] : items_) out.push_back(it);
  std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return a["seq"].get<uint64_t>() < b["seq"].get<uint64_t>();
  });
  return out;
}

void ModernStore::touchList(const std::string& listId, const std::string& at) {
  if (auto it = lists_.find(listId); it != lists_.end()) it->second["updatedAt"] = at;
}

std::optional<HttpError> ModernStore::checkItem(const Json& item, Json loc, bool needId) {
  auto at = [&](const char* field) {
    Json l = loc;
    l.push_back(field);
    return l;
  };
  if (!item.is_object())
    return validationError("model_attributes_type", loc, "Input should be a valid dictionary",
                           item);
  for (const char* f : {"shoppingListId", "id"}) {
    bool required = std::string_view(f) == "shoppingListId" || needId;
    if (!item.contains(f) || item[f].is_null()) {
      if (required) return validationError("missing", at(f), "Field required");
      continue;
    }
    if (!item[f].is_string() || !isUuid(item[f].get<std::string>()))
      return validationError("uuid_parsing", at(f), "Input should be a valid UUID", item[f]);
  }
  for (const char* f : {"foodId", "unitId", "labelId"}) {
    if (item.contains(f) && !item[f].is_null() &&
        (!item[f].is_string() || !isUuid(item[f].get<std::string>())))
      return validationError("uuid_parsing", at(f), "Input should be a valid UUID", item[f]);
  }
  if (item.contains("quantity") && !isNumber(item["quantity"]))
    return validationError("float_type", at("quantity"), "Input should be a valid number",
                           item["quantity"]);
  if (item.contains("position") && !item["position"].is_number_integer())
    return validationError("int_type", at("position"), "Input should be a valid integer",
                           item["position"]);
  if (item.contains("checked") && !item["checked"].is_boolean())
    return validationError("bool_type", at("checked"), "Input should be a valid boolean",
                           item["checked"]);
  if (item.contains("recipeReferences") && !item["recipeReferences"].is_array())
    return validationError("list_type", at("recipeReferences"), "Input should be a valid list",
                           item["recipeReferences"]);
  return std::nullopt;
}

Json ModernStore::normalise(const Json& in, const std::string& id, const std::string& createdAt,
                            const std::string& updatedAt) const {
  auto get = [&](const char* key, Json fallback) {
    return in.contains(key) ? in[key] : std::move(fallback);
  };
  Json item = {{"id", id},
               {"shoppingListId", in["shoppingListId"]},
               {"checked", get("checked", false)},
               {"position", get("position", 0)},
               {"quantity", get("quantity", 1.0).get<double>()},
               {"note", get("note", "")},
               {"isFood", get("isFood", nullptr)},
               {"foodId", get("foodId", nullptr)},
               {"unitId", get("unitId", nullptr)},
               {"labelId", get("labelId", nullptr)},
               {"extras", get("extras", Json::object())},
               {"recipeReferences", get("recipeReferences", Json::array())},
               {"createdAt", createdAt},
               {"updatedAt", updatedAt}};
  if (item["extras"].is_null()) item["extras"] = Json::object();
  // Only isFood is kept; disableAmount is its opposite. isFood defaults to
  // false, food or not; only an explicit null lets disableAmount decide.
  // v3 has neither: whatever a body says of them is dropped.
  if (api_ == MealieApi::kV3) {
    item.erase("isFood");
  } else if (!in.contains("isFood")) {
    item["isFood"] = false;
  } else if (item["isFood"].is_null()) {
    Json disable = in.contains("disableAmount") ? in["disableAmount"] : Json();
    item["isFood"] =
        disable.is_boolean() ? !disable.get<bool>() : in.contains("food") && in["food"].is_object();
  }
  return item;
}

// Mealie's ingredient display: "[quantity] [unit] [food] [note]" for a food
// item, "[quantity] [note]" otherwise; a quantity of 0 is left out, and so is
// a quantity of 1 on a note. The unit shows when there is a quantity; unit
// and food names are plural above 1 (a food's also at 0), the unit's
// abbreviation in place of its name when it says so.
//
// v3 has no isFood: every item shows "[quantity] [unit] [food] [note]", the
// quantity whenever it isn't 0 (1 on a note included), the unit with it, and
// the food's plural name unless the quantity is at most 1 or comes with a
// unit (English's plural rule).
std::string ModernStore::display(const Json& item) const {
  const Json* unit = find(units_, item["unitId"]);
  const Json* food = find(foods_, item["foodId"]);
  double q = item["quantity"].is_number() ? item["quantity"].get<double>() : 0;
  if (api_ == MealieApi::kV3) {
    std::vector<std::string> parts;
    if (q != 0) parts.push_back(quantityText(q, unit && (*unit)["fraction"] == false));
    if (q != 0 && unit) parts.push_back(unitText(*unit, q > 1));
    if (food) {
      bool plural = !(q != 0 && q <= 1) && !(q != 0 && unit);
      const Json& f = *food;
      parts.push_back(plural && !str(f["pluralName"]).empty() ? str(f["pluralName"])
                                                              : str(f["name"]));
    }
    if (std::string note = str(item["note"]); !note.empty()) parts.push_back(note);
    return joinedAndStripped(parts);
  }
  bool useFood = item["isFood"] == true;
  std::vector<std::string> parts;
  if (q != 0 && (useFood || q != 1))
    parts.push_back(quantityText(q, unit && (*unit)["fraction"] == false));
  std::string note = str(item["note"]);
  if (!useFood) {
    parts.push_back(note);
  } else {
    if (q != 0 && unit) parts.push_back(unitText(*unit, q > 1));
    if (food) {
      bool plural = q == 0 || q > 1;
      const Json& f = *food;
      parts.push_back(plural && !str(f["pluralName"]).empty() ? str(f["pluralName"])
                                                              : str(f["name"]));
    }
    if (!note.empty()) parts.push_back(note);
  }
  return joinedAndStripped(parts);
}

// Two unchecked items of one list are the same thing when they have the same
// food and unit, and, without a food, the same note. v3 also takes two
// different units when both convert (standardSizes).
bool ModernStore::canMerge(const Json& a, const Json& b) const {
  if (a["checked"] == true || b["checked"] == true) return false;
  if (a["foodId"] != b["foodId"]) return false;
  if (a["unitId"] != b["unitId"] && !standardSizes(a["unitId"], b["unitId"])) return false;
  return !a["foodId"].is_null() || a["note"] == b["note"];
}

// v3's unit conversion: a unit converts when it has a standard unit v3 knows
// and a standard quantity above 0 (one of it is that many standard units);
// two convert into each other when their standard units measure the same
// kind, an ounce beside a volume taken for a fluid ounce. Gives the size of
// one of each in the base unit of that kind.
std::optional<std::pair<double, double>> ModernStore::standardSizes(const Json& unitA,
                                                                    const Json& unitB) const {
  if (api_ != MealieApi::kV3) return std::nullopt;
  const Json* a = find(units_, unitA);
  const Json* b = find(units_, unitB);
  if (!a || !b) return std::nullopt;
  auto standardOf = [](const Json& u) -> std::pair<const StandardUnit*, double> {
    const Json& quantity = u["standardQuantity"];
    double q = quantity.is_number() ? quantity.get<double>() : 0;
    return {q > 0 ? standardUnit(str(u["standardUnit"])) : nullptr, q};
  };
  auto [sa, qa] = standardOf(*a);
  auto [sb, qb] = standardOf(*b);
  if (!sa || !sb) return std::nullopt;
  const StandardUnit* fluidOunce = standardUnit("fluid_ounce");
  if (std::string_view(sa->name) == "ounce" && sb->volume) sa = fluidOunce;
  if (std::string_view(sb->name) == "ounce" && sa->volume) sb = fluidOunce;
  if (sa->volume != sb->volume) return std::nullopt;
  return std::pair(qa * sa->size, qb * sb->size);
}

// `to` with `from` added: quantities summed, notes joined by " | " without
// repeats (Mealie joins them through a set, in no fixed order; here the
// first seen comes first), extras updated when both have some. With
// `withRefs`, recipe references merged by recipe: `from`'s first, the scales
// of a recipe in both summed. Without it `to` keeps its own references, as
// when Mealie folds equal items of one request together. `to`'s other
// fields win.
//
// In v3, two items whose units both convert (the same unit too) add up in
// the larger of the two units, or in the smaller when that gives less than 1
// (on a tie, `from`'s unit): 1 l added to 500 ml makes 1.5 l, 200 ml added to
// 0.5 l makes 700 ml. `to` takes that unit.
Json ModernStore::merge(const Json& from, Json to, bool withRefs) const {
  const double qFrom = from["quantity"].get<double>(), qTo = to["quantity"].get<double>();
  if (auto sizes = standardSizes(from["unitId"], to["unitId"])) {
    auto [sizeFrom, sizeTo] = *sizes;
    const double total = qFrom * sizeFrom + qTo * sizeTo;
    // Python's max() and min() keep the first of two equals.
    bool inFrom = !(sizeTo > sizeFrom);
    double q = total / (inFrom ? sizeFrom : sizeTo);
    if (std::abs(q) < 1) {
      inFrom = !(sizeTo < sizeFrom);
      q = total / (inFrom ? sizeFrom : sizeTo);
    }
    to["quantity"] = q;
    if (inFrom) to["unitId"] = from["unitId"];
  } else {
    to["quantity"] = qTo + qFrom;
  }
  std::string a = str(to["note"]), b = str(from["note"]);
  if (a != b) {
    std::vector<std::string> notes;
    for (size_t start = 0; !a.empty() && start <= a.size();) {
      size_t bar = a.find(" | ", start);
      if (bar == std::string::npos) bar = a.size();
      notes.push_back(a.substr(start, bar - start));
      start = bar + 3;
    }
    notes.push_back(b);
    std::string joined;
    std::vector<std::string> seen;
    for (const auto& n : notes) {
      if (n.empty() || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
      seen.push_back(n);
      joined += (joined.empty() ? "" : " | ") + n;
    }
    to["note"] = joined;
  }
  if (!to["extras"].empty() && !from["extras"].empty()) to["extras"].update(from["extras"]);
  if (!withRefs) return to;
  Json refs = from["recipeReferences"];
  for (const Json& ref : to["recipeReferences"]) {
    auto same = std::find_if(refs.begin(), refs.end(),
                             [&](const Json& r) { return r["recipeId"] == ref["recipeId"]; });
    if (same == refs.end()) {
      refs.push_back(ref);
    } else {
      auto scale = [](const Json& r) {
        return r.contains("recipeScale") && !r["recipeScale"].is_null()
                   ? r["recipeScale"].get<double>()
                   : 1.0;
      };
      (*same)["recipeScale"] = scale(*same) + scale(ref);
    }
  }
  to["recipeReferences"] = refs;
  return to;
}

Json ModernStore::withRefIds(Json item) {
  if (item["checked"] == true) item["recipeReferences"] = Json::array();
  for (Json& ref : item["recipeReferences"]) {
    if (!ref.contains("id") || !ref["id"].is_string()) ref["id"] = newUuid();
    ref["shoppingListItemId"] = item["id"];
    if (!ref.contains("recipeQuantity") || ref["recipeQuantity"].is_null())
      ref["recipeQuantity"] = 0.0;
    if (!ref.contains("recipeScale")) ref["recipeScale"] = 1.0;
    if (!ref.contains("recipeNote")) ref["recipeNote"] = nullptr;
  }
  if (!item.contains("seq")) item["seq"] = ++seq_;
  return item;
}

}  // namespace cartly::fake
