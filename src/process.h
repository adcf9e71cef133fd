// Process-wide values set once at start-up.
#pragma once

#include <chrono>
#include <string_view>

namespace cartly {

// The version text printed by -v.
inline constexpr std::string_view Version = "v1.2.0";

// The interval between timed flushes of every store built from now on. Set
// once from the command line before any store is built; 30 s by default.
void setBatchTime(std::chrono::nanoseconds interval);
std::chrono::nanoseconds batchTime();

}  // namespace cartly
