// marl's JSON reader and writer (see FORMAT.md for the bytes they agree on).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "marl/document.h"

namespace marl {

// The extra bytes that must be readable after a text handed to the padded
// readers below.
inline constexpr std::size_t kReadPadding = 64;

// Appends `value` as compact JSON to `out`. On error `out` may hold a partial
// text.
Status appendJson(std::string& out, const Json& value);

// decodeObject for a text followed by at least kReadPadding readable bytes.
Result<Json> decodeObjectPadded(const char* text, std::size_t len);

// Validates `text` (padded as above) as one JSON object and gives the value of
// its "_id" member when that is a string ("" otherwise; the last "_id" wins).
Result<std::string> objectIdOfPadded(const char* text, std::size_t len);

}  // namespace marl
