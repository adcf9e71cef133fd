// The %q form of messages: a text in double quotes with backslash escapes.
#pragma once

#include <string>
#include <string_view>

namespace cartly {

// `s` in double quotes with backslash escapes for quotes, backslashes, control
// characters and bytes that are not UTF-8; other characters as they are.
std::string quoteText(std::string_view s);

}  // namespace cartly
