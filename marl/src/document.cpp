/*
 * Holds a document as a JSON object and reads or writes its members by dotted path. Lookups walk
 * the path with holderOf and stop at the first step that is not an object, while set() builds the
 * steps it needs. The free functions below make ids, bring values into the form a decoded record
 * has, and compare values. All path code relies on the root being an object, which the
 * constructors ensure.
 */
#include "marl/document.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <vector>

#include <sys/random.h>

#include "json_codec.h"

namespace marl {
namespace {

// The result has at least one key, so callers may use back() unchecked: "a.b" gives "a" and "b",
// "" gives one empty key, and "a..b" has an empty key in the middle.
std::vector<std::string_view> splitPath(std::string_view name) {
  std::vector<std::string_view> keys;
  for (;;) {
    std::size_t dot = name.find('.');
    keys.push_back(name.substr(0, dot));
    if (dot == std::string_view::npos) return keys;
    name.remove_prefix(dot + 1);
  }
}

// The object that holds the last key of `name`, or null when the path breaks
// off before it. With `force`, missing or non-object steps become objects.
const Json* holderOf(std::string_view name, const Json& fields, std::string_view& last) {
  auto keys = splitPath(name);
  const Json* cur = &fields;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    auto it = cur->find(keys[i]);
    if (it == cur->end() || !it->is_object()) return nullptr;
    cur = &*it;
  }
  last = keys.back();
  return cur;
}

}  // namespace

Document::Document() : fields_(Json::object()) {}

Document::Document(Json fields)
    : fields_(fields.is_object() ? std::move(fields) : Json::object()) {}

// A missing path and a stored null both come back as null; has() tells them apart.
Json Document::get(std::string_view name) const {
  std::string_view last;
  const Json* holder = holderOf(name, fields_, last);
  if (holder == nullptr) return nullptr;
  auto it = holder->find(last);
  return it == holder->end() ? Json(nullptr) : *it;
}

bool Document::has(std::string_view name) const {
  std::string_view last;
  const Json* holder = holderOf(name, fields_, last);
  return holder != nullptr && holder->contains(last);
}

void Document::set(std::string_view name, Json value) {
  auto keys = splitPath(name);
  Json* cur = &fields_;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    Json& next = (*cur)[std::string(keys[i])];
    // Replaces whatever stood in the way: setting "a.b" to 1 in {"a":5} gives {"a":{"b":1}}. A
    // step that operator[] has just created is null and becomes an object here too.
    if (!next.is_object()) next = Json::object();
    cur = &next;
  }
  (*cur)[std::string(keys.back())] = std::move(value);
}

Document Document::copy() const {
  return Document(fields_);
}

std::string Document::objectId() const {
  auto it = fields_.find("_id");
  if (it == fields_.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

Result<std::string> Document::marshalJson() const {
  return encodeJson(fields_);
}

// The view given to `read` points into a local string, so it must not be kept after the call.
Status Document::unmarshalWith(const std::function<Status(std::string_view json)>& read) const {
  CARTLY_ASSIGN_OR_RETURN(std::string text, marshalJson());
  return read(text);
}

Document newDocument() {
  return Document();
}

std::string newObjectId() {
  // Straight from the kernel: no generator state that a fork could duplicate.
  std::array<uint8_t, 16> b;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop. On
  // another error random_device fills only the bytes still missing.
  for (std::size_t got = 0; got < b.size();) {
    ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      std::random_device rd;
      for (; got < b.size(); ++got) b[got] = static_cast<uint8_t>(rd());
    }
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 0xf];
  }
  return id;
}

// Going through text turns integers into doubles, as reading a stored record does, and rejects
// what the writer rejects: NaN, infinity and invalid UTF-8.
Result<Json> normalize(const Json& value) {
  CARTLY_ASSIGN_OR_RETURN(std::string text, encodeJson(value));
  if (value.is_object()) return decodeObject(text);
  // The reader takes objects only: wrap the value and unwrap it again.
  CARTLY_ASSIGN_OR_RETURN(Json wrapped, decodeObject("{\"v\":" + text + "}"));
  return std::move(wrapped["v"]);
}

bool deepEqual(const Json& a, const Json& b) {
  // Number kinds are ignored, so integer 1 equals 1.0. Integers beyond 2^53 may compare equal
  // after rounding, as 9007199254740993 and 9007199254740992 do.
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!deepEqual(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // The equal sizes checked above keep `ib` in range. Walking in step relies on both objects
      // iterating in the same key order.
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !deepEqual(ia.value(), ib.value())) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace marl
