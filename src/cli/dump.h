#pragma once

#include <chrono>
#include <string>
#include <string_view>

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
  // Shows control characters in names and texts escaped (standard output is
  // a terminal); otherwise the bytes go out as stored.
  bool escapeControls = false;
  // How long a run waits for another that uses the same database folder to
  // end before it gives up.
  std::chrono::milliseconds lockWait = std::chrono::seconds(30);
};

// `text` with every control character (C0, DEL and the C1 range) written as
// \xNN (C1: \u00NN), and every invisible format character (the bidi
// overrides, embeddings and isolates, zero-width and directional marks, the
// soft hyphen, the byte order mark) as \uNNNN, so that what a server stored
// can't move a terminal's cursor, retitle it, reverse or hide a line. Other
// bytes, invalid UTF-8 included, are kept.
std::string escapeControls(std::string_view text);

// Whether `url` names an http or https server ("http://" or "https://",
// any case). The dump refuses any other before a request is made.
bool hasHttpScheme(std::string_view url);

// Runs the command-line dump; gives the exit status.
int runDump(const DumpOptions& options);

}  // namespace cartly
