#pragma once

#include <chrono>
#include <string>

namespace cartly {

struct DumpOptions {
  std::string server;
  std::string user;
  std::string password;
  bool all = false;      // -n
  std::string listName;  // -l
  bool offline = false;  // -o
  // The store loop's timer (-T); the dump itself synchronises once, at start.
  std::chrono::nanoseconds flushInterval = std::chrono::seconds(30);
};

// Runs the command-line dump; gives the exit status.
int runDump(const DumpOptions& options);

}  // namespace cartly
