// The JSON form of lists and items, on the wire and in local files.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "lists/records.h"

namespace cartly {

// The JSON form, byte for byte: members in order, compact, with the escaping
// rules of the wire format.
std::string toJson(const List& list);
std::string toJson(const Item& item);
// Appends `s` as a JSON string literal (quotes included) with the same
// escaping rules (<, >, & and U+2028/U+2029 escaped; invalid UTF-8 as \ufffd).
void appendJsonString(std::string& out, std::string_view s);

// Reads the JSON form of a list. Member names match without regard to case,
// unknown members are ignored, missing or null members leave the field empty.
// A member of the wrong type (a string "id", a fraction or exponent in a
// number, a number outside int64) fails the whole read. Error messages start
// with "json: " and name the byte offset of the fault.
Result<List> parseList(std::string_view json);

}  // namespace cartly
