#include "lists/json_scanner.h"

#include "lists/utf8.h"

namespace cartly {
namespace {

// The character a one-letter escape stands for ("\n" -> newline), or 0 when
// `e` is not one. \u escapes are read apart.
char simpleEscape(int e) {
  switch (e) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

bool isHighSurrogate(int32_t r) {
  return r >= 0xD800 && r < 0xDC00;
}
bool isLowSurrogate(int32_t r) {
  return r >= 0xDC00 && r <= 0xDFFF;
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

void JsonScanner::syntaxError(std::string_view where) {
  if (atEnd()) {
    fail(Error("json: unexpected end of input"));
    return;
  }
  unsigned char c = static_cast<unsigned char>(in_[pos_]);
  std::string shown =
      (c >= 0x20 && c < 0x7F) ? fmt::format("'{}'", char(c)) : fmt::format("byte 0x{:02x}", c);
  fail(Error(fmt::format("json: invalid character {} {} at offset {}", shown, where, pos_)));
}

void JsonScanner::typeError(std::string_view field, std::string_view want) {
  std::string_view got;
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
  fail(Error(fmt::format("json: cannot read {} into {} ({} wanted) at offset {}", got, field, want,
                         pos_)));
}

// ---------------------------------------------------------------------------
// Literals and numbers

bool JsonScanner::literal(std::string_view word) {
  if (in_.substr(pos_).starts_with(word)) {
    pos_ += word.size();
    return true;
  }
  syntaxError("in literal");
  return false;
}

bool JsonScanner::skipDigits() {
  const size_t from = pos_;
  while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
  return pos_ > from;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
JsonNumber JsonScanner::scanNumber() {
  const size_t start = pos_;
  JsonNumber number{{}, true};
  if (peek() == '-') ++pos_;
  if (peek() == '0') {
    ++pos_;
  } else if (!skipDigits()) {
    syntaxError("in numeric literal");
    return {};
  }
  if (peek() == '.') {
    number.integral = false;
    ++pos_;
    if (!skipDigits()) {
      syntaxError("after decimal point in numeric literal");
      return {};
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    number.integral = false;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (!skipDigits()) {
      syntaxError("in exponent of numeric literal");
      return {};
    }
  }
  number.text = in_.substr(start, pos_ - start);
  return number;
}

// ---------------------------------------------------------------------------
// Strings

std::string JsonScanner::readString() {
  std::string out;
  ++pos_;  // '"'
  while (true) {
    // The bytes that stand for themselves, copied in one go.
    const size_t run = pos_;
    while (pos_ < in_.size()) {
      auto b = static_cast<unsigned char>(in_[pos_]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++pos_;
    }
    out.append(in_.data() + run, pos_ - run);

    const int b = peek();
    if (b == '"') {
      ++pos_;
      return out;
    }
    if (b < 0x20) {  // a control character, or the end of the input
      syntaxError("in string literal");
      return {};
    }
    if (b >= 0x80) {
      appendNonAscii(out);
    } else if (!readEscape(out)) {
      return {};
    }
  }
}

// A character outside ASCII stays as it is when it is valid UTF-8; a byte
// that does not start a valid sequence becomes U+FFFD.
void JsonScanner::appendNonAscii(std::string& out) {
  size_t len;
  char32_t r = utf8::decodeRune(in_.substr(pos_), len);
  if (r == utf8::kReplacement && len == 1) {
    utf8::appendRune(out, utf8::kReplacement);
  } else {
    out.append(in_.data() + pos_, len);
  }
  pos_ += len;
}

// At a backslash: appends the character the escape stands for.
bool JsonScanner::readEscape(std::string& out) {
  ++pos_;  // '\\'
  const int e = peek();
  if (e == 'u') {
    ++pos_;
    return readUnicodeEscape(out);
  }
  const char c = simpleEscape(e);
  if (c == 0) {
    syntaxError("in string escape code");
    return false;
  }
  ++pos_;
  out.push_back(c);
  return true;
}

// After "\u": four hex digits, joined with a following "\uXXXX" when the two
// make a surrogate pair. A half without its partner becomes U+FFFD; an escape
// that follows a high half but is not its low half is then read on its own.
bool JsonScanner::readUnicodeEscape(std::string& out) {
  int32_t r = readHex4();
  if (r < 0) return false;
  if (isHighSurrogate(r) && in_.substr(pos_).starts_with("\\u")) {
    const size_t next = pos_;
    pos_ += 2;
    const int32_t low = readHex4();
    if (low < 0) return false;
    if (isLowSurrogate(low)) {
      r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
    } else {
      pos_ = next;
      r = utf8::kReplacement;
    }
  } else if (isHighSurrogate(r) || isLowSurrogate(r)) {
    r = utf8::kReplacement;
  }
  utf8::appendRune(out, char32_t(r));
  return true;
}

// Four hex digits as a number, or -1 after a syntax error.
int32_t JsonScanner::readHex4() {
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

// ---------------------------------------------------------------------------
// Values of any shape

void JsonScanner::skipValue(int depth) {
  if (depth > kMaxDepth) {
    fail(Error(fmt::format("json: nesting deeper than {} at offset {}", kMaxDepth, pos_)));
    return;
  }
  const int c = peek();
  if (c == '{') {
    readObject([&](std::string_view) { skipValue(depth + 1); });
  } else if (c == '[') {
    readArray([&] { skipValue(depth + 1); });
  } else if (c == '"') {
    (void)readString();
  } else if (c == 't') {
    literal("true");
  } else if (c == 'f') {
    literal("false");
  } else if (c == 'n') {
    literal("null");
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    (void)scanNumber();
  } else {
    syntaxError("looking for beginning of value");
  }
}

}  // namespace cartly
