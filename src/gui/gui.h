#pragma once

namespace cartly {

// Builds and runs the window; returns when it has been closed.
int Gui(int argc, char** argv);

}  // namespace cartly
