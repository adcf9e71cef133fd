/*
 * Turns the command line into a start-up plan: which mode to run, with which options, or which
 * text to print and with which exit status. planStartUp drives it: parseFlags walks the arguments
 * against the option table and stores each value through switchField, textField or batchMillis,
 * then the plan is settled from the result. Nothing here prints or exits; texts and status are
 * handed back in the returned structs. The two interval helpers stand apart from that path and
 * convert and bound durations.
 */
#include "cli/flags.h"

#include <algorithm>

#include <array>
#include <limits>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/version.h"

namespace cartly {
namespace {

// The kind decides how a value is given: a switch takes one only after '=', while text and int
// options also take the next argument.
enum class Kind { kText, kSwitch, kInt };

struct OptionDef {
  std::string_view name;
  Kind kind;
  std::string_view help;
};

// Sorted by name in byte order, the order of the usage text.
constexpr std::array<OptionDef, 9> kOptions = {{
    {"T", Kind::kInt, "Milliseconds between queue flushing"},
    {"h", Kind::kSwitch, "Usage text"},
    {"l", Kind::kText, "Fetch the named shopping list"},
    {"n", Kind::kSwitch, "Fetch and dump the lists we find"},
    {"o", Kind::kSwitch, "Work offline"},
    {"p", Kind::kText, "Password (credentials)"},
    {"s", Kind::kText, "Server URL"},
    {"u", Kind::kText, "Username (credentials)"},
    {"v", Kind::kSwitch, "Version"},
}};

// Names match exactly, case included; null means the option is unknown.
const OptionDef* findOption(std::string_view name) {
  for (const OptionDef& def : kOptions) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

// Only these spellings count, so "yes" or "tRUE" gives nullopt, which parseFlags reports as an
// error.
std::optional<bool> parseBool(std::string_view s) {
  static constexpr std::string_view yes[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (auto y : yes) {
    if (s == y) return true;
  }
  for (auto n : no) {
    if (s == n) return false;
  }
  return std::nullopt;
}

// Ends parsing with status 2. The options read so far stay in the result.
ParsedFlags malformed(ParsedFlags parsed, std::string message) {
  parsed.exitStatus = 2;
  parsed.message = std::move(message);
  return parsed;
}

// Expects the name of a kSwitch entry. Any name not tested here lands on version, so a new switch
// in the table needs its own branch.
bool* switchField(Options& o, std::string_view name) {
  if (name == "h") return &o.help;
  if (name == "n") return &o.all;
  if (name == "o") return &o.offline;
  return &o.version;
}

// The same contract for kText entries, with user as the fallback.
std::string* textField(Options& o, std::string_view name) {
  if (name == "l") return &o.listName;
  if (name == "p") return &o.password;
  if (name == "s") return &o.server;
  return &o.user;
}

}  // namespace

// Switches get their help on the same line, options with a value on the next. The default shown
// for an int is fixed text, printed for every kInt entry.
std::string usageText(std::string_view program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const OptionDef& def : kOptions) {
    switch (def.kind) {
      case Kind::kSwitch:
        out += fmt::format("  -{}\t{}\n", def.name, def.help);
        break;
      case Kind::kText:
        out += fmt::format("  -{} string\n    \t{}\n", def.name, def.help);
        break;
      case Kind::kInt:
        out += fmt::format("  -{} int\n    \t{} (default 30000)\n", def.name, def.help);
        break;
    }
  }
  return out;
}

// Reads an optional sign, an optional base prefix and digits with single underscores between them;
// "-0x_1F" gives -31. The whole text must be used up, so spaces fail. On failure the result is
// nullopt, and `reason`, which may be null, tells bad syntax from a value that does not fit.
std::optional<int64_t> parseInt64(std::string_view text, std::string* reason) {
  auto failWith = [&](const char* why) -> std::optional<int64_t> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return failWith("parse error");

  // The base prefix counts as a digit for the underscore rule ("0x_1" is fine).
  unsigned base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 folds upper case to lower, so "0X" works like "0x".
    char p = char(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      prefixed = true;
      s.remove_prefix(2);
      if (s.empty()) return failWith("parse error");
    }
  }
  // A bare leading zero means octal: "010" is 8 and "08" fails on its second digit, while "0"
  // alone stays decimal.
  if (!prefixed && s.size() >= 2 && s[0] == '0') base = 8;

  // Magnitudes up to 2^63 fit negative numbers; 2^63 - 1 positive ones.
  const uint64_t limit =
      negative ? uint64_t(1) << 63 : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  char prev = prefixed ? '0' : '_';  // a leading underscore is an error
  bool sawDigit = false;
  for (char c : s) {
    if (c == '_') {
      if (prev == '_') return failWith("parse error");
      prev = c;
      continue;
    }
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = unsigned(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
      // Letters become 10 to 35 whatever the base; the check below turns away those too large for
      // it.
      d = unsigned((c | 0x20) - 'a' + 10);
    } else {
      return failWith("parse error");
    }
    if (d >= base) return failWith("parse error");
    // Tested before multiplying, so `value` can't wrap. At 922337203685477580 in base 10 with the
    // positive limit, a 7 still fits but an 8 lowers the quotient to 922337203685477579 and is
    // refused.
    if (value > (limit - d) / base) return failWith("value out of range");
    value = value * base + d;
    prev = c;
    sawDigit = true;
  }
  // Catches a trailing underscore, as in "1_".
  if (!sawDigit || prev == '_') return failWith("parse error");
  // The magnitude 2^63 has no positive int64_t to negate, so it maps straight to the minimum.
  if (negative)
    return value == (uint64_t(1) << 63) ? std::numeric_limits<int64_t>::min() : -int64_t(value);
  return int64_t(value);
}

// Saturates instead of overflowing: 9223372036854 ms still multiplies exactly, one more gives the
// largest duration, and negative values mirror this.
std::chrono::nanoseconds batchInterval(int64_t millis) {
  constexpr int64_t kNanosPerMilli = 1'000'000;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (millis > kMax / kNanosPerMilli) return std::chrono::nanoseconds(kMax);
  if (millis < kMin / kNanosPerMilli) return std::chrono::nanoseconds(kMin);
  return std::chrono::nanoseconds(millis * kNanosPerMilli);
}

// std::clamp requires that kMinLoopInterval does not exceed kMaxLoopInterval.
std::chrono::nanoseconds loopInterval(std::chrono::nanoseconds requested) {
  return std::clamp(requested, kMinLoopInterval, kMaxLoopInterval);
}

// Accepts one or two dashes and "-name=value" or "-name value". A repeated option overwrites the
// earlier one. Reading stops at the first argument that is not an option, a lone "-" included, and
// whatever follows is ignored.
ParsedFlags parseFlags(std::span<const std::string> args) {
  ParsedFlags parsed;
  Options& o = parsed.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    // Refuses forms such as "---n" and "-=x", which leave no usable name.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return malformed(std::move(parsed), fmt::format("bad flag syntax: {}", arg));
    }
    // Optional, so that "-l=" (an empty value) differs from "-l" (none yet). Only the first '='
    // splits, which keeps later ones in the value.
    std::optional<std::string_view> value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionDef* def = findOption(name);
    if (def == nullptr) {
      // Not in the table: status 0 with no message makes planStartUp give the usage text alone.
      if (name == "help") {
        parsed.exitStatus = 0;
        return parsed;
      }
      return malformed(std::move(parsed), fmt::format("flag provided but not defined: -{}", name));
    }
    if (def->kind == Kind::kSwitch) {
      bool on = true;
      if (value) {
        std::optional<bool> b = parseBool(*value);
        if (!b) {
          return malformed(std::move(parsed),
                           fmt::format("invalid boolean value {} for -{}: parse error",
                                       quoteText(*value), name));
        }
        on = *b;
      }
      *switchField(o, name) = on;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        return malformed(std::move(parsed), fmt::format("flag needs an argument: -{}", name));
      }
      // The next argument is taken whatever it looks like, so "-p -n" sets the password to "-n";
      // advancing `i` keeps it from being read again as an option.
      value = args[++i];
    }
    if (def->kind == Kind::kInt) {
      std::string reason;
      std::optional<int64_t> v = parseInt64(*value, &reason);
      if (!v) {
        return malformed(std::move(parsed), fmt::format("invalid value {} for flag -{}: {}",
                                                        quoteText(*value), name, reason));
      }
      o.batchMillis = *v;
    } else {
      *textField(o, name) = std::string(*value);
    }
  }
  return parsed;
}

// The checks run in order of precedence: parse errors and "-help", then version, then help, then
// what a dump needs, and last the mode. `argv` includes the program name; when it is empty,
// "cartly" stands in.
StartUp planStartUp(std::span<const std::string> argv, std::string_view envPassword) {
  StartUp plan;
  const std::string program = argv.empty() ? std::string("cartly") : argv[0];
  ParsedFlags parsed = parseFlags(argv.empty() ? argv : argv.subspan(1));
  plan.options = parsed.options;
  // Must come before the credentials check below, which accepts a password from either source. An
  // explicit "-p=" also falls back to `envPassword`.
  if (plan.options.password.empty()) plan.options.password = envPassword;
  const Options& o = plan.options;
  // Tests whether a status is set, not its value, since "-help" sets 0.
  if (parsed.exitStatus) {
    plan.exitStatus = *parsed.exitStatus;
    if (!parsed.message.empty()) plan.err = parsed.message + "\n";
    plan.err += usageText(program);
    return plan;
  }
  if (o.version) {
    plan.out = fmt::format("{}\n", Version);
    return plan;
  }
  if (o.help) {
    plan.err = usageText(program);
    return plan;
  }
  // Only an online dump needs a server and password up front; the window mode and offline runs
  // pass without them. A missing server is reported ahead of a missing password.
  if ((o.all || !o.listName.empty()) && !o.offline) {
    if (o.server.empty() || o.password.empty()) {
      plan.exitStatus = 1;
      plan.out = o.server.empty() ? "server is required\n" : "credentials or token is required\n";
      plan.err = usageText(program);
      return plan;
    }
  }
  // With both -n and -l given, -n wins.
  plan.mode = o.all ? Mode::kDumpAll : !o.listName.empty() ? Mode::kDumpList : Mode::kWindow;
  return plan;
}

}  // namespace cartly
