// Documents: one record of a collection, its fields addressed by dotted paths.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace marl {

using cartly::Error;
template <class T>
using Result = cartly::Result<T>;
using Status = cartly::Status;

// A JSON value. Objects keep their keys in byte order (std::map).
using Json = nlohmann::json;

// One record. The fields are an object owned by the document; the reserved key
// "_id" holds its object id (a string) once the document has been stored.
// A Document is a value: copying it copies the fields. Not safe for use from
// several threads while one of them writes.
class Document {
 public:
  // A document with empty fields.
  Document();
  // Takes `fields` as the document's fields; a value that is not an object
  // gives an empty document.
  explicit Document(Json fields);

  // The value at the dotted path `name`, or null when a key of the path is
  // missing or a step before the last one is not an object. Paths are split at
  // every "." ("" is one empty key) and never index into arrays.
  Json get(std::string_view name) const;
  // Whether every key of the path is present, the last one included (even
  // when it holds null).
  bool has(std::string_view name) const;
  // Stores `value` unchanged at the path, creating (or replacing non-object
  // values by) objects on the way.
  void set(std::string_view name, Json value);
  // A deep copy: no Set on the copy can change this document.
  Document copy() const;
  // The "_id" string, or "" when there is none or it is not a string.
  std::string objectId() const;

  // The fields as compact JSON text, written by marl's writer (keys in byte
  // order, numbers in shortest form). Fails for a value that JSON cannot hold
  // (NaN, an infinity) or a string that is not valid UTF-8.
  Result<std::string> marshalJson() const;
  // Hands the fields' JSON text (as marshalJson) to `read`, so that a caller
  // can decode it with a reader of its own; returns the writer's or the
  // reader's error.
  Status unmarshalWith(const std::function<Status(std::string_view json)>& read) const;
  // Reads the fields into `v` through T's JSON form (nlohmann from_json, found
  // by argument-dependent lookup). Keys that T does not read are skipped;
  // members the document lacks keep their values as far as T's from_json
  // leaves them alone. A value of the wrong kind is an error; `v` may then be
  // partly filled.
  template <class T>
  Status unmarshal(T& v) const;

  // The fields themselves.
  const Json& fields() const { return fields_; }
  Json& fields() { return fields_; }

 private:
  Json fields_;  // always an object
};

// A document with empty fields.
Document newDocument();

// The longest record a collection file holds, its LF not counted: a document
// whose marshalJson text (its "_id" member included) is longer cannot be
// stored.
inline constexpr std::size_t kMaxRecordLength = 65535;

// A new random RFC 4122 version-4 UUID in canonical lower-case form (36 chars).
std::string newObjectId();

// `value` written as JSON and read back: every number becomes a double. Fails
// for NaN, infinities and strings that are not valid UTF-8.
Result<Json> normalize(const Json& value);

// Deep equality: same kind, numbers equal as doubles, strings byte for byte,
// arrays element by element, objects with the same keys and equal values.
bool deepEqual(const Json& a, const Json& b);

// marl's JSON writer: compact, keys in byte order at every depth, numbers in
// the shortest form that reads back as the same double (integral values below
// 1e21 without fraction or exponent), LF and CR inside strings escaped.
Result<std::string> encodeJson(const Json& value);

// The pieces of encodeJson, for a caller that writes a record's text itself
// and must give exactly the bytes encodeJson would: a string (refused when it
// is not valid UTF-8) and a number (refused when NaN or infinite).
Status appendJsonString(std::string& out, std::string_view s);
Status appendJsonNumber(std::string& out, double x);

// marl's JSON reader: one JSON object, with every number as a double. Anything
// else (an empty text, another kind of value, trailing bytes) is an error.
Result<Json> decodeObject(std::string_view text);

template <class T>
Status Document::unmarshal(T& v) const {
  return unmarshalWith([&v](std::string_view text) -> Status {
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return cartly::fail(Error("unmarshal: invalid JSON"));
    try {
      from_json(j, v);
    } catch (const std::exception& e) {
      return cartly::fail(Error(std::string("unmarshal: ") + e.what()));
    }
    return {};
  });
}

}  // namespace marl
