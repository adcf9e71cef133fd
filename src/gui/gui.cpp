#include "gui/gui.h"

#include <cstdio>

namespace cartly {

int Gui(int, char**) {
  std::fputs("cartly: the window is not built yet\n", stderr);
  return 1;
}

}  // namespace cartly
