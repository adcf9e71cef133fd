/*
 * Checks how the command line becomes a start-up decision, at one of two levels picked by the
 * CARTLY_BINARY macro. Without it, the tests call the parsing and planning functions in process:
 * parseFlags turns arguments into options or an exit status with a message, and planStartUp turns
 * a whole argv into a mode, a status and the text for each output stream. With it, the built
 * program is run as a child process and its status and both streams are compared. Most tests walk
 * a table of cases, and no test depends on another having run.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "test_process.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

using Args = std::vector<std::string>;

// Written out in full instead of taken from usageText, so a change in the generated text shows up
// as a failure. The name "cartly" is part of the text, so a plan compared with it must be given
// "cartly" as its first argument.
const std::string kUsage =
    "Usage of cartly:\n"
    "  -T int\n"
    "    \tMilliseconds between queue flushing (default 30000)\n"
    "  -h\tUsage text\n"
    "  -l string\n"
    "    \tFetch the named shopping list\n"
    "  -n\tFetch and dump the lists we find\n"
    "  -o\tWork offline\n"
    "  -p string\n"
    "    \tPassword (credentials)\n"
    "  -s string\n"
    "    \tServer URL\n"
    "  -u string\n"
    "    \tUsername (credentials)\n"
    "  -v\tVersion\n";

#ifndef CARTLY_BINARY

// Byte order puts capitals first: 'T' is 0x54 and 'h' is 0x68, so -T leads the list. The second
// check shows that the program name goes in as given, path included.
TEST(FlagsTest, UsageTextListsOptionsInByteOrder) {
  EXPECT_EQ(usageText("cartly"), kUsage);
  EXPECT_TRUE(usageText("./build/cartly").starts_with("Usage of ./build/cartly:\n  -T int\n"));
}

TEST(FlagsTest, ReadsValueAndSwitchForms) {
  // EXPECT is used here because gtest's ASSERT macros return without a value, which a lambda that
  // returns Options can't do.
  auto parse = [](Args args) {
    ParsedFlags p = parseFlags(args);
    EXPECT_FALSE(p.exitStatus) << p.message;
    return p.options;
  };
  // One dash or two mean the same. Since --l swallows "-n" as its text, the -n switch stays off,
  // which is what the last check on `all` relies on. -T likewise takes "-5" as its value in spite
  // of the dash.
  Options o = parse({"-s", "http://h", "--u=alice", "-p=a=b", "--l", "-n", "-T", "-5", "-o"});
  EXPECT_EQ(o.server, "http://h");
  EXPECT_EQ(o.user, "alice");
  EXPECT_EQ(o.password, "a=b");  // only the first '=' splits
  EXPECT_EQ(o.listName, "-n");   // a text option takes the next argument, whatever it is
  EXPECT_EQ(o.batchMillis, -5);
  EXPECT_TRUE(o.offline);
  EXPECT_FALSE(o.all);

  // A bare switch means true, and another value can only come after '='. The rows cover the
  // spellings true, TRUE, T and 1, and False, false, F and 0.
  static const struct {
    Args args;
    bool all, offline;
  } switches[] = {
      {{"-n"}, true, false},
      {{"--n", "-o=true"}, true, true},
      {{"-n=false", "-o=1"}, false, true},
      {{"-n=T", "-o=F"}, true, false},
      {{"-n=TRUE", "-o=False"}, true, false},
      {{"-n", "-n=0"}, false, false},  // the last one counts
  };
  for (const auto& c : switches) {
    Options s = parse(c.args);
    EXPECT_EQ(s.all, c.all) << c.args[0];
    EXPECT_EQ(s.offline, c.offline) << c.args[0];
  }
  // "-s=" is a complete option with an empty value. If it reached for the next argument instead,
  // the server would become "-l". With no -T given, the interval keeps its default.
  Options empty = parse({"-s=", "-l", ""});
  EXPECT_EQ(empty.server, "");
  EXPECT_EQ(empty.batchMillis, 30000);
}

TEST(FlagsTest, StopsAtFirstNonOptionOrAfterDoubleDash) {
  // What follows the stopping point is neither read nor reported: in "-n extra -o" the -o has no
  // effect, and in "-- -x" the unknown -x is no error. A lone "-" counts as a non-option.
  static const struct {
    Args args;
    bool all, offline;
  } cases[] = {
      {{"-n", "extra", "-o"}, true, false}, {{"-n", "--", "-o"}, true, false},
      {{"-n", "-", "-o"}, true, false},     {{"--", "-x"}, false, false},
      {{"word", "-x"}, false, false},       {{"-n", "-o", "--"}, true, true},
  };
  for (const auto& c : cases) {
    ParsedFlags p = parseFlags(c.args);
    EXPECT_FALSE(p.exitStatus) << p.message;
    EXPECT_EQ(p.options.all, c.all) << c.args.size();
    EXPECT_EQ(p.options.offline, c.offline) << c.args.size();
  }
}

TEST(FlagsTest, ReadsIntegerForms) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The prefix picks the base, and a plain leading zero means octal: "017" is 1*8 + 7 = 15. An
  // underscore may stand between digits or right after the prefix. The magnitude
  // 0x8000000000000000 is one more than kMax, so it is accepted only with a minus sign, where it
  // gives kMin.
  static const struct {
    const char* text;
    int64_t value;
  } good[] = {
      {"500", 500},
      {"+500", 500},
      {"-500", -500},
      {"0", 0},
      {"-0", 0},
      {"0x1F", 31},
      {"0XfF", 255},
      {"-0x10", -16},
      {"0o17", 15},
      {"0O17", 15},
      {"017", 15},
      {"0b101", 5},
      {"0B11", 3},
      {"1_000", 1000},
      {"0x_ff", 255},
      {"0_7", 7},
      {"1_2_3", 123},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"0x7fffffffffffffff", kMax},
      {"-0x8000000000000000", kMin},
  };
  for (const auto& c : good) {
    std::string reason;
    auto v = parseInt64(c.text, &reason);
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(v) << c.text << ": " << reason;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // "value out of range" is kept for well-formed numbers that don't fit; the rest are parse
  // errors. "08" fails because the leading zero makes it octal, and 8 is no octal digit.
  static const struct {
    const char* text;
    const char* reason;
  } bad[] = {
      {"", "parse error"},
      {"abc", "parse error"},
      {"+", "parse error"},
      {"-", "parse error"},
      {"1.5", "parse error"},
      {"1e3", "parse error"},
      {" 1", "parse error"},
      {"0x", "parse error"},
      {"0b2", "parse error"},
      {"08", "parse error"},
      {"0o8", "parse error"},
      {"0xg", "parse error"},
      {"_1", "parse error"},
      {"1_", "parse error"},
      {"1__0", "parse error"},
      {"--1", "parse error"},
      {"0x__1", "parse error"},
      {"12a", "parse error"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"0x8000000000000000", "value out of range"},
      {"99999999999999999999999", "value out of range"},
  };
  for (const auto& c : bad) {
    std::string reason;
    EXPECT_FALSE(parseInt64(c.text, &reason)) << c.text;
    EXPECT_EQ(reason, c.reason) << c.text;
  }
}

TEST(FlagsTest, MalformedCommandLinesExitWithTwo) {
  // Messages name the option with a single dash however it was typed, so "--xyz=1" is reported as
  // -xyz. Rejected values are quoted with escapes: quotes and backslashes get a backslash, a tab
  // becomes \t, and bytes such as 0x01 and 0xff appear in hex.
  static const struct {
    Args args;
    const char* message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--xyz=1"}, "flag provided but not defined: -xyz"},
      {{"-S"}, "flag provided but not defined: -S"},
      {{"-n", "-s"}, "flag needs an argument: -s"},
      {{"--T"}, "flag needs an argument: -T"},
      {{"-T", "abc"}, "invalid value \"abc\" for flag -T: parse error"},
      {{"-T=1.5"}, "invalid value \"1.5\" for flag -T: parse error"},
      {{"-T", ""}, "invalid value \"\" for flag -T: parse error"},
      {{"-T", "a\"b\\\t\x01\xff"},
       "invalid value \"a\\\"b\\\\\\t\\x01\\xff\" for flag -T: parse error"},
      {{"-T", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -T: value out of range"},
      {{"-n=maybe"}, "invalid boolean value \"maybe\" for -n: parse error"},
      {{"-o="}, "invalid boolean value \"\" for -o: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-n", "-x", "-y"}, "flag provided but not defined: -x"},  // the first fault only
  };
  for (const auto& c : cases) {
    ParsedFlags p = parseFlags(c.args);
    ASSERT_TRUE(p.exitStatus) << c.message;
    EXPECT_EQ(*p.exitStatus, 2) << c.message;
    EXPECT_EQ(p.message, c.message);
  }
}

TEST(FlagsTest, HelpWordsEndWithUsageAndZero) {
  for (Args args : {Args{"-help"}, Args{"--help"}, Args{"-help=1"}, Args{"-n", "--help", "-x"}}) {
    // planStartUp expects the program name first, unlike parseFlags, so the lambda puts it in
    // front. In the last case --help ends parsing before -x is reached, so the status is 0 and not
    // 2.
    StartUp plan = planStartUp([&] {
      Args full = {"cartly"};
      full.insert(full.end(), args.begin(), args.end());
      return full;
    }());
    EXPECT_EQ(plan.mode, Mode::kExit) << args[0];
    EXPECT_EQ(plan.exitStatus, 0) << args[0];
    EXPECT_EQ(plan.out, "");
    EXPECT_EQ(plan.err, kUsage);
  }
}

TEST(FlagsTest, PlansWhatStartUpDoes) {
  const std::string server = "server is required\n";
  const std::string creds = "credentials or token is required\n";
  // The rows pin the order of decisions: a parse fault beats -v, -v beats -h, and -h beats the
  // checks for a server and then for credentials. Those two apply only to -n and a non-empty -l,
  // and -o lifts them. A password is enough without a user, but not the reverse. With status 1 the
  // reason goes to standard output and the usage to standard error; with status 2 both go to
  // standard error.
  static const struct {
    Args args;
    Mode mode;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-v"}, Mode::kExit, 0, "v1.2.0\n", ""},
      {{"-v", "-h"}, Mode::kExit, 0, "v1.2.0\n", ""},
      {{"-h", "-v=false", "-n"}, Mode::kExit, 0, "", kUsage},
      {{"-x", "-v"}, Mode::kExit, 2, "", "flag provided but not defined: -x\n" + kUsage},
      {{"-n"}, Mode::kExit, 1, server, kUsage},
      {{"-n", "extra", "-o"}, Mode::kExit, 1, server, kUsage},
      {{"-l", "Groceries", "-p", "pw"}, Mode::kExit, 1, server, kUsage},
      {{"-n", "-s", "http://h"}, Mode::kExit, 1, creds, kUsage},
      {{"-n", "-s", "http://h", "-u", "alice"}, Mode::kExit, 1, creds, kUsage},
      {{"-n", "-s", "http://h", "-p", "token"}, Mode::kDumpAll, 0, "", ""},
      {{"-n", "-o"}, Mode::kDumpAll, 0, "", ""},
      {{"-n", "-l", "Groceries", "-o"}, Mode::kDumpAll, 0, "", ""},
      {{"-l", "Groceries", "-o"}, Mode::kDumpList, 0, "", ""},
      {{"-l", "Groceries", "-s", "h", "-u", "a", "-p", "pw"}, Mode::kDumpList, 0, "", ""},
      {{"-l", ""}, Mode::kWindow, 0, "", ""},
      {{"-T", "500"}, Mode::kWindow, 0, "", ""},
      {{"-s", "h", "-o"}, Mode::kWindow, 0, "", ""},
      {{}, Mode::kWindow, 0, "", ""},
  };
  for (const auto& c : cases) {
    Args argv = {"cartly"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartUp plan = planStartUp(argv);
    std::string shown = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(plan.mode, c.mode) << shown;
    EXPECT_EQ(plan.exitStatus, c.status) << shown;
    EXPECT_EQ(plan.out, c.out) << shown;
    EXPECT_EQ(plan.err, c.err) << shown;
  }
  // 0x1f4 is 256 + 240 + 4 = 500, so the parsed options travel on in the plan.
  EXPECT_EQ(planStartUp(Args{"cartly", "-T", "0x1f4"}).options.batchMillis, 500);
}

TEST(FlagsTest, PasswordFromTheEnvironmentStandsInForAMissingP) {
  // An empty "-p=" counts as missing and lets the environment value in, while a non-empty -p wins
  // over it. With both empty, the credentials check ends the run.
  static const struct {
    Args args;
    const char* env;
    Mode mode;
    std::string password;
  } cases[] = {
      {{"-n", "-s", "h"}, "from-env", Mode::kDumpAll, "from-env"},
      {{"-l", "L", "-s", "h", "-p="}, "from-env", Mode::kDumpList, "from-env"},
      {{"-n", "-s", "h", "-p", "pw"}, "from-env", Mode::kDumpAll, "pw"},
      {{"-n", "-s", "h"}, "", Mode::kExit, ""},
  };
  for (const auto& c : cases) {
    Args argv = {"cartly"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartUp plan = planStartUp(argv, c.env);
    EXPECT_EQ(plan.mode, c.mode) << c.args.back() << " " << c.env;
    EXPECT_EQ(plan.options.password, c.password) << c.args.back() << " " << c.env;
  }
}

// Milliseconds become nanoseconds by a factor of 1'000'000, which would overflow for the extreme
// inputs, so these clamp to the limit of the same sign.
TEST(FlagsTest, BatchIntervalSaturatesInsteadOfOverflowing) {
  using std::chrono::nanoseconds;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(batchInterval(500), nanoseconds(500'000'000));
  EXPECT_EQ(batchInterval(0), nanoseconds(0));
  EXPECT_EQ(batchInterval(-3), nanoseconds(-3'000'000));
  EXPECT_EQ(batchInterval(kMax), nanoseconds(kMax));
  EXPECT_EQ(batchInterval(kMin), nanoseconds(kMin));
  // The largest count that still fits, 9223372036854 ms, must convert exactly to
  // 9223372036854000000 ns; clamping too early would show here.
  EXPECT_EQ(batchInterval(kMax / 1'000'000), nanoseconds(kMax / 1'000'000 * 1'000'000));
}

#else  // CARTLY_BINARY: runs of the built program

using ProcessRun = testprocess::Outcome;

// Runs the built program with `args` in a fresh temporary working directory,
// its standard output and error captured separately.
ProcessRun runCartly(const Args& args) {
  const testing::TempDir dir("cartly-flags-");
  std::vector<std::string> argv = {CARTLY_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessRun run =
      testprocess::run(std::move(argv), dir.path(), dir.path(), std::chrono::seconds(30));
  // A run that outlasts the limit is recorded as a failure, yet its outcome is still returned, so
  // the caller's comparisons run as well.
  if (!run.exited) ADD_FAILURE() << "cartly did not exit within 30 s";
  return run;
}

TEST(CartlyBinaryTest, ExitsAsTheCommandLineSays) {
  // The child is started under the CARTLY_BINARY path and prints that name in its usage, so
  // kUsage, which says "cartly", would not match.
  const std::string usage = usageText(CARTLY_BINARY);
  // `err` holds only what comes before the usage text, which the loop appends. Each row must make
  // the program exit by itself, so none may lead to the window.
  static const struct {
    Args args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-v"}, 0, "v1.2.0\n", ""},
      {{"-v", "-h"}, 0, "v1.2.0\n", ""},
      {{"--v=true", "-x"}, 2, "", "flag provided but not defined: -x\n"},
      {{"-h"}, 0, "", ""},
      {{"-help"}, 0, "", ""},
      {{"--help"}, 0, "", ""},
      {{"-x"}, 2, "", "flag provided but not defined: -x\n"},
      {{"-s"}, 2, "", "flag needs an argument: -s\n"},
      {{"-T", "abc"}, 2, "", "invalid value \"abc\" for flag -T: parse error\n"},
      {{"-T=-9223372036854775809"},
       2,
       "",
       "invalid value \"-9223372036854775809\" for flag -T: value out of range\n"},
      {{"-n=yes"}, 2, "", "invalid boolean value \"yes\" for -n: parse error\n"},
      {{"---x"}, 2, "", "bad flag syntax: ---x\n"},
      {{"-n"}, 1, "server is required\n", ""},
      {{"-n", "extra", "-o"}, 1, "server is required\n", ""},
      {{"-l", "Groceries", "-s", "http://127.0.0.1:1"},
       1,
       "credentials or token is required\n",
       ""},
  };
  for (const auto& c : cases) {
    ProcessRun run = runCartly(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.out, c.out) << c.args[0];
    // Everything but -v ends with the usage text.
    std::string err = c.out.starts_with("v1.2.0") ? c.err : c.err + usage;
    EXPECT_EQ(run.err, err) << c.args[0];
  }
}

#endif

}  // namespace
}  // namespace cartly
