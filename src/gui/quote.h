#pragma once

#include <string>
#include <string_view>

namespace cartly {

// `s` in double quotes with backslash escapes for quotes, backslashes,
// control characters and bytes that are not UTF-8, for log lines.
std::string quoteText(std::string_view s);

}  // namespace cartly
