// The token level of the list JSON reader (json_reader.cpp): white space,
// literals, strings with their escapes and UTF-8 checks, numbers, the member
// and element loops of objects and arrays, skipping a value of any shape, and
// the error messages. Internal to the lists module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace cartly {

// A number as it stands in the text, checked for syntax only.
struct JsonNumber {
  std::string_view text;
  bool integral;  // neither fraction nor exponent
};

// Reads JSON from a text it does not own, which must outlive it. The first
// error sticks: later ones are dropped, the object and array loops stop, and
// ok() stays false; callers check ok() after each step that can fail. Each
// error message starts with "json: " and names the byte offset of the fault,
// or says that the input ended.
class JsonScanner {
 public:
  explicit JsonScanner(std::string_view in) : in_(in) {}

  bool ok() const { return !err_.has_value(); }
  // The error that stopped the reading. Requires !ok().
  const Error& error() const { return *err_; }
  bool atEnd() const { return pos_ >= in_.size(); }
  size_t offset() const { return pos_; }
  // The byte at the read position, or -1 at the end.
  int peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1; }

  void skipSpace() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }

  // Skips white space, then consumes `c` if it comes next.
  bool consume(char c) {
    skipSpace();
    if (peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Consumes `word` at the read position; a syntax error if it is not there.
  bool literal(std::string_view word);

  // At a value: true, with the value consumed, when it is null.
  bool readNull() {
    if (peek() != 'n') return false;
    literal("null");
    return true;
  }

  // Reads the string literal at the read position (which must be '"') with
  // its escapes resolved. Invalid UTF-8 and lone surrogate escapes become
  // U+FFFD. Empty after an error.
  std::string readString();

  // Scans the number at the read position (which must be '-' or a digit).
  // Empty text after an error.
  JsonNumber scanNumber();

  // Calls member(key) for each member of the object at the read position
  // (which must be '{'), with the read position at the member's value; member
  // must read or skip that value.
  template <class F>
  void readObject(F&& member) {
    ++pos_;  // '{'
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
      member(std::string_view(key));
      if (!ok()) return;
      if (consume(',')) continue;
      if (consume('}')) return;
      syntaxError("after object key:value pair");
    }
  }

  // Calls element() for each element of the array at the read position (which
  // must be '['), with the read position at the element; element must read or
  // skip it.
  template <class F>
  void readArray(F&& element) {
    ++pos_;  // '['
    if (consume(']')) return;
    while (ok()) {
      skipSpace();
      element();
      if (!ok()) return;
      if (consume(',')) continue;
      if (consume(']')) return;
      syntaxError("after array element");
    }
  }

  // Checks and skips the value at the read position, whatever its shape.
  // Nesting deeper than kMaxDepth below the value fails instead of
  // exhausting the stack.
  void skipValue() { skipValue(0); }

  // Stops the reading with `e`, unless an earlier error already did.
  void fail(Error e) {
    if (ok()) err_ = std::move(e);
  }
  // "json: invalid character 'x' <where> at offset N" (byte 0xNN in place of
  // 'x' outside printable ASCII), or "json: unexpected end of input".
  void syntaxError(std::string_view where);
  // "json: cannot read <kind of the value here> into <field> (<want>
  // wanted) at offset N".
  void typeError(std::string_view field, std::string_view want);

 private:
  static constexpr int kMaxDepth = 512;

  void skipValue(int depth);
  bool skipDigits();
  void appendNonAscii(std::string& out);
  bool readEscape(std::string& out);
  bool readUnicodeEscape(std::string& out);
  int32_t readHex4();

  std::string_view in_;
  size_t pos_ = 0;  // the read position, at most in_.size()
  std::optional<Error> err_;
};

}  // namespace cartly
