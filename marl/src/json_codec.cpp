/*
 * Converts between Json values and compact JSON text. Writing recurses through appendJson, which
 * sends numbers and strings to their own formatters and stops at the first value JSON cannot
 * express. Reading parses with simdjson into a parser kept per thread, then copies the tree into
 * Json with every number as a double. When the parser would lose the sign of a zero or refuse a
 * long integer, the text is respelled first and parsed from a second buffer. The input must be
 * followed by kReadPadding readable bytes; decodeObject supplies them by copying.
 */
#include "json_codec.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include <simdjson.h>

namespace marl {
namespace {

Error jsonError(simdjson::error_code code) {
  return Error(std::string("json: ") + simdjson::error_message(code));
}

// The parser owns the tree it returns, and the next parse on the same thread overwrites it.
// Results must therefore be copied out before parsing again.
simdjson::dom::parser& threadParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

void appendNumber(std::string& out, double x) {
  // Both zeros compare equal to 0, so signbit is needed to keep the minus of -0.
  if (x == 0) {
    out += std::signbit(x) ? "-0" : "0";
    return;
  }
  char buf[64];
  double a = std::fabs(x);
  // Fixed notation covers 1e-6 up to but excluding 1e21: 1e20 is written as 1 and twenty zeros,
  // 1e21 as 1e+21. Within these limits the shortest form fits easily in `buf`.
  if (a >= 1e-6 && a < 1e21) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    out.append(buf, r.ptr);
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  // to_chars writes at least two exponent digits ("1e-07"); keep them minimal.
  char* e = static_cast<char*>(std::memchr(buf, 'e', r.ptr - buf));
  out.append(buf, e + 2);  // mantissa, 'e' and the sign
  // For "1e-07" the digits are "07" and the loop moves on to "7", giving "1e-7". Its bound keeps
  // at least one digit.
  char* digits = e + 2;
  while (digits + 1 < r.ptr && *digits == '0') ++digits;
  out.append(digits, r.ptr);
}

Status appendString(std::string& out, std::string_view s) {
  // Checked before the opening quote is written, so a rejected string leaves `out` unchanged.
  if (!simdjson::validate_utf8(s.data(), s.size())) {
    return cartly::fail(Error("json: string is not valid UTF-8"));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Ordinary bytes, those of multi-byte UTF-8 characters included, stay in the pending run and
    // are copied in one append when an escape or the end is reached.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
  return {};
}

Json build(simdjson::dom::element e);

Json buildObject(simdjson::dom::object o) {
  Json obj = Json::object();
  auto& map = obj.get_ref<Json::object_t&>();
  // A repeated key keeps its last value.
  for (auto [key, value] : o) map.insert_or_assign(std::string(key), build(value));
  return obj;
}

Json build(simdjson::dom::element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::OBJECT:
      return buildObject(simdjson::dom::object(e));
    case element_type::ARRAY: {
      Json arr = Json::array();
      for (auto value : simdjson::dom::array(e)) arr.push_back(build(value));
      return arr;
    }
    case element_type::STRING:
      return Json(std::string(std::string_view(e)));
    // Integers become doubles like all other numbers, so beyond 2^53 they may round:
    // 9007199254740993 reads as 9007199254740992.
    case element_type::INT64:
      return Json(static_cast<double>(int64_t(e)));
    case element_type::UINT64:
      return Json(static_cast<double>(uint64_t(e)));
    case element_type::DOUBLE:
      return Json(double(e));
    case element_type::BOOL:
      return Json(bool(e));
    case element_type::NULL_VALUE:
      return Json(nullptr);
  }
  return Json(nullptr);
}

// The parser reads the number -0 as the integer 0, losing its sign, and
// refuses integers too long for 64 bits (our writer gives integral values up
// to 1e21 without exponent). respell copies `text` into `out` (padded) with
// each -0 token spelled -0.0 and, with `bigInts`, ".0" after every integer
// token of 19 digits or more, so that both read as the doubles they denote.
// Strings are left alone. Gives false when nothing needed respelling.
bool respell(const char* text, std::size_t len, bool bigInts, std::vector<char>& out) {
  bool changed = false, inString = false;
  out.clear();
  out.reserve(len + kReadPadding + 32);
  for (std::size_t i = 0; i < len;) {
    char c = text[i];
    if (inString) {
      out.push_back(c);
      // Copying the escaped byte along with its backslash keeps an escaped quote from ending the
      // string early.
      if (c == '\\' && i + 1 < len) {
        out.push_back(text[++i]);
      } else if (c == '"') {
        inString = false;
      }
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t start = i;
    if (c == '-') ++i;
    std::size_t digits = i;
    while (i < len && text[i] >= '0' && text[i] <= '9') ++i;
    std::size_t ndigits = i - digits;
    // The length test comes first so that a number at the very end does not look past the text.
    bool integer = i >= len || (text[i] != '.' && text[i] != 'e' && text[i] != 'E');
    if (!integer) {  // the fraction and exponent belong to this token
      while (i < len && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == 'e' ||
                         text[i] == 'E' || text[i] == '+' || text[i] == '-')) {
        ++i;
      }
    }
    out.insert(out.end(), text + start, text + i);
    // A lone '-' has no digits and is copied as it is, leaving the parser to reject it.
    if (!integer || ndigits == 0) continue;
    // "-0" becomes "-0.0", while "-0.5" was already passed over as a non-integer. The limit is 19
    // digits because the largest signed 64-bit value has 19, so shorter integers always fit.
    if ((c == '-' && ndigits == 1 && text[digits] == '0') || (bigInts && ndigits >= 19)) {
      out.push_back('.');
      out.push_back('0');
      changed = true;
    }
  }
  // The padding counts in out.size(), so callers subtract kReadPadding to get the length of the
  // text.
  out.resize(out.size() + kReadPadding);
  return changed;
}

// Whether a "-0" in the text ends where a number token would (ids and dates
// hold many a "-0" followed by more digits).
bool mayHoldNegativeZero(const char* text, std::size_t len) {
  // A cheap test that spares most texts the copy in respell. {"a":-0} passes it and "2024-01-05"
  // does not. A match inside a string costs only the extra copy, since respell leaves strings
  // alone.
  std::string_view s(text, len);
  for (std::size_t at = s.find("-0"); at != std::string_view::npos; at = s.find("-0", at + 2)) {
    char after = at + 2 < len ? s[at + 2] : ' ';
    if (after == ',' || after == '}' || after == ']' || after == ' ' || after == '\t' ||
        after == '\r' || after == '\n') {
      return true;
    }
  }
  return false;
}

// With `exactZeros` false the sign of a -0 may be lost (enough to validate).
Result<simdjson::dom::object> parseObject(const char* text, std::size_t len, bool exactZeros) {
  thread_local std::vector<char> respelled;
  const char* t = text;
  std::size_t l = len;
  if (exactZeros && mayHoldNegativeZero(text, len) && respell(text, len, false, respelled)) {
    t = respelled.data();
    l = respelled.size() - kReadPadding;
  }
  simdjson::dom::element root;
  // Without reallocation the parser works on the caller's bytes directly and may read beyond `l`,
  // which is why the padding is required.
  auto code = threadParser().parse(t, l, /*realloc_if_needed=*/false).get(root);
  // Starts again from `text`, not `t`, because `t` may point into `respelled`, which respell
  // clears. This pass also spells out -0, so no sign is lost. If nothing was changed, the first
  // error stands.
  if (code == simdjson::NUMBER_ERROR && respell(text, len, true, respelled)) {
    code = threadParser().parse(respelled.data(), respelled.size() - kReadPadding, false).get(root);
  }
  if (code) return cartly::fail(jsonError(code));
  if (!root.is_object()) return cartly::fail(Error("json: a record is not a JSON object"));
  return simdjson::dom::object(root);
}

}  // namespace

Status appendJson(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return {};
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return {};
    case Json::value_t::number_integer:
      appendNumber(out, static_cast<double>(value.get<int64_t>()));
      return {};
    case Json::value_t::number_unsigned:
      appendNumber(out, static_cast<double>(value.get<uint64_t>()));
      return {};
    case Json::value_t::number_float:
      // Only floats can be NaN or infinite, so only they take the checked path; integers are
      // written as the double nearest to them.
      return appendJsonNumber(out, value.get<double>());
    case Json::value_t::string:
      return appendString(out, value.get_ref<const std::string&>());
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& v : value) {
        if (!first) out += ',';
        first = false;
        CARTLY_RETURN_IF_ERROR(appendJson(out, v));
      }
      out += ']';
      return {};
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        CARTLY_RETURN_IF_ERROR(appendString(out, it.key()));
        out += ':';
        CARTLY_RETURN_IF_ERROR(appendJson(out, it.value()));
      }
      out += '}';
      return {};
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return cartly::fail(Error("json: unsupported value"));
}

Status appendJsonString(std::string& out, std::string_view s) {
  return appendString(out, s);
}

Status appendJsonNumber(std::string& out, double x) {
  if (!std::isfinite(x)) {
    return cartly::fail(Error(std::isnan(x) ? "json: unsupported value: NaN"
                                            : "json: unsupported value: infinity"));
  }
  appendNumber(out, x);
  return {};
}

Result<std::string> encodeJson(const Json& value) {
  std::string out;
  // Appending to a local string means that a partial text left by an error is dropped and never
  // reaches the caller.
  CARTLY_RETURN_IF_ERROR(appendJson(out, value));
  return out;
}

Result<Json> decodeObjectPadded(const char* text, std::size_t len) {
  CARTLY_ASSIGN_OR_RETURN(simdjson::dom::object obj, parseObject(text, len, true));
  return buildObject(obj);
}

Result<std::string> objectIdOfPadded(const char* text, std::size_t len) {
  CARTLY_ASSIGN_OR_RETURN(simdjson::dom::object obj, parseObject(text, len, false));
  std::string id;
  // The loop runs to the end so that the last "_id" decides, as in buildObject.
  // {"_id":"a","_id":7} gives "", which is also what objectId() returns for the decoded document.
  for (auto [key, value] : obj) {
    if (key != "_id") continue;
    std::string_view s;
    id = value.get_string().get(s) ? std::string() : std::string(s);
  }
  return id;
}

Result<Json> decodeObject(std::string_view text) {
  thread_local std::vector<char> buf;
  // The buffer is reused by later calls on the thread. Bytes after the text may be left over from
  // an earlier one; they need only be readable.
  buf.resize(text.size() + kReadPadding);
  std::memcpy(buf.data(), text.data(), text.size());
  return decodeObjectPadded(buf.data(), text.size());
}

}  // namespace marl
