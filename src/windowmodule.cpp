// Entry of the window module, loaded by the program only when it opens the
// window. The module carries its own copy of the engine, so the process-wide
// values the command line set are handed over here.
#include <chrono>

#include "gui/gui.h"
#include "lists.h"
#include "process.h"

extern "C" __attribute__((visibility("default"))) int cartly_run_window(int argc, char** argv,
                                                                         long long batchTimeNs) {
  cartly::initItemOrder();
  cartly::setBatchTime(std::chrono::nanoseconds(batchTimeNs));
  return cartly::Gui(argc, argv);
}
