// The command line: its options, the reader with its usage text and
// messages, and the start-up decision that follows from them (print and
// exit, run a dump, or open the window).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cartly {

struct Options {
  std::string server;           // -s
  std::string user;             // -u; empty with a password means -p is a token
  std::string password;         // -p
  bool all = false;             // -n
  std::string listName;         // -l; empty counts as not given
  bool offline = false;         // -o
  int64_t batchMillis = 30000;  // -T
  bool help = false;            // -h
  bool version = false;         // -v
};

// The usage text for the program invoked as `program`, line breaks included.
std::string usageText(std::string_view program);

// The result of reading the options. When `exitStatus` is set, reading ended
// the program: 2 after a malformed command line (`message` holds the reader's
// message without its line break), 0 after -help or --help (`message` empty).
// Either way the usage text follows on standard error.
struct ParsedFlags {
  Options options;
  std::optional<int> exitStatus;
  std::string message;
};

// Reads `args` (the arguments after the program name). Reading stops at the
// first argument that is not an option, or right after "--"; the rest is
// ignored.
ParsedFlags parseFlags(std::span<const std::string> args);

// Reads a -T value: a whole number with an optional sign, in decimal, or in
// hexadecimal (0x), octal (0o or a bare leading 0) or binary (0b), with
// underscores allowed between digits. Gives the reason on failure: "parse
// error" or "value out of range".
std::optional<int64_t> parseInt64(std::string_view text, std::string* reason);

// The flush interval for a -T value in milliseconds. Values whose count of
// nanoseconds does not fit in 64 bits are held at the nearest end of the range.
std::chrono::nanoseconds batchInterval(int64_t millis);

// The loop's timer for a -T interval: below kMinLoopInterval it would keep
// the server busy, above kMaxLoopInterval it would never run; such values are
// held at the nearer bound.
inline constexpr std::chrono::nanoseconds kMinLoopInterval = std::chrono::seconds(1);
inline constexpr std::chrono::nanoseconds kMaxLoopInterval = std::chrono::hours(24);
std::chrono::nanoseconds loopInterval(std::chrono::nanoseconds requested);

// What the entry point does once the command line is read.
enum class Mode { kExit, kDumpAll, kDumpList, kWindow };

struct StartUp {
  Mode mode = Mode::kExit;
  int exitStatus = 0;  // for Mode::kExit
  std::string out;     // for standard output, before anything else happens
  std::string err;     // for standard error, after `out`
  Options options;
};

// The environment variable that holds the password or token when -p is not
// given, so that the secret stays off the command line, which every user can
// read in /proc. The usage text does not mention it (it stays as it always
// was); the README and the manual page do.
inline constexpr char kPasswordEnv[] = "CARTLY_PASSWORD";

// Reads the command line `argv` (argv[0] is the program as invoked) and
// settles what happens next: -v, then -h, then the checks of a dump request
// (server and credentials, skipped offline), then the dump of all lists (-n
// wins over -l), of one list, or the window. `envPassword` is the value of
// kPasswordEnv (empty when unset); it stands in for an empty or missing -p.
StartUp planStartUp(std::span<const std::string> argv, std::string_view envPassword = {});

}  // namespace cartly
