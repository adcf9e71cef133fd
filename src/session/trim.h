// Trimming of typed names and item texts.
#pragma once

#include <string>
#include <string_view>

namespace cartly {

// `text` (UTF-8) without white space at either end. White space is what the
// toolkit's own trimming removes: tab to carriage return, space, NEL, and the
// Unicode space, line and paragraph separators. A byte that is not valid
// UTF-8 is never white space.
std::string trimSpace(std::string_view text);

}  // namespace cartly
