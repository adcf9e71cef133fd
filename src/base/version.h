// The program's version, as -v prints it.
#pragma once

#include <string_view>

namespace cartly {

inline constexpr std::string_view Version = "v1.2.0";

}  // namespace cartly
