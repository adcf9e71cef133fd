// Entry of the window module, loaded by the program only when it opens the
// window. The command line hands over what it read from its flags.
#include <chrono>

#include "gui/gui.h"

extern "C" __attribute__((visibility("default"))) int cartly_run_window(int argc, char** argv,
                                                                        long long flushIntervalNs) {
  return cartly::Gui(argc, argv, std::chrono::nanoseconds(flushIntervalNs));
}
