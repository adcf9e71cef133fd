#pragma once

#include <chrono>

namespace cartly {

// Builds and runs the window, whose store synchronises every `flushInterval`;
// returns when the window has been closed.
int Gui(int argc, char** argv, std::chrono::nanoseconds flushInterval);

}  // namespace cartly
