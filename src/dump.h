#pragma once

#include <string>

namespace cartly {

struct DumpOptions {
  std::string server;
  std::string user;
  std::string password;
  bool all = false;      // -n
  std::string listName;  // -l
  bool offline = false;  // -o
};

// Runs the command-line dump; gives the exit status.
int runDump(const DumpOptions& options);

}  // namespace cartly
