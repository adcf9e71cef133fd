/*
 * Prints a notice on standard error and returns 1, reading no option.
 */
#include "dump.h"

#include <cstdio>

namespace cartly {

int runDump(const DumpOptions&) {
  std::fputs("cartly: the list dump is not built yet\n", stderr);
  return 1;
}

}  // namespace cartly
