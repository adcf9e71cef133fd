// The dump's guards, end to end through the built program: a failed
// synchronisation is said on standard error, an address without http(s) is
// refused before any request, URL credentials never reach standard error,
// -T is held within bounds, and a terminal never receives a server's control
// characters raw (a pipe still gets the bytes as stored).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lists/lists.h"
#include "mealie05_client_fixture.h"
#include "test_files.h"
#include "test_process.h"
#include "testing/fake_mealie.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs `args` with standard output on a pseudo-terminal in raw mode (no
// line-ending translation); gives what the terminal received.
testprocess::Outcome runOnTerminal(std::vector<std::string> args, const fs::path& cwd) {
  testprocess::Outcome result;
  int master = -1;
  int slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return result;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir = cwd.string();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(slave, 1);
    dup2(devnull, 2);
    close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program closed the terminal
    result.out.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int wstatus = 0;
  result.exited = testprocess::waitForExit(pid, wstatus, std::chrono::seconds(30));
  if (result.exited && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

class DumpSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = root_ / "work";
    fs::create_directory(work_);
    server_.addToken("long-lived-token");
  }
  std::vector<std::string> command(std::vector<std::string> args) {
    args.insert(args.begin(), {CARTLY_BINARY, "-T", "3600000"});
    return args;
  }
  testprocess::Outcome run(std::vector<std::string> args) {
    auto r = testprocess::run(command(std::move(args)), work_, root_, std::chrono::seconds(60));
    EXPECT_TRUE(r.exited);
    return r;
  }

  FakeMealie server_;
  testing::TempDir tmp_{"dump-safety-"};
  fs::path root_ = tmp_.path();
  fs::path work_;
};

TEST_F(DumpSafetyTest, AFailedSynchronisationIsSaidAndTheLocalCopyShown) {
  const std::string down = "http://127.0.0.1:" + std::to_string(closedPort());
  auto r = run({"-n", "-s", down, "-p", "long-lived-token"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("could not synchronise with " + down + ": "));
  EXPECT_THAT(r.err, HasSubstr("; showing the local copy\n"));

  // Offline there is nothing to say.
  auto offline = run({"-n", "-o"});
  EXPECT_EQ(offline.status, 0);
  EXPECT_EQ(offline.err, "");
}

TEST_F(DumpSafetyTest, AnAddressWithoutHttpIsRefusedBeforeAnyRequest) {
  const std::string bare = "127.0.0.1:" + std::to_string(server_.port());
  for (const std::string& address :
       std::vector<std::string>{bare, "ftp://" + bare, "mealie.example"}) {
    auto r = run({"-n", "-s", address, "-u", "alice", "-p", "secret"});
    EXPECT_EQ(r.status, 1) << address;
    EXPECT_THAT(r.err, HasSubstr("must start with http:// or https://")) << address;
    EXPECT_FALSE(fs::exists(work_ / "cartly-db"));
  }
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(DumpSafetyTest, UrlCredentialsNeverReachStandardError) {
  const std::string down = "http://alice:pa55-w0rd@127.0.0.1:" + std::to_string(closedPort()) + "/";
  auto r = run({"-n", "-s", down, "-p", "long-lived-token"});
  EXPECT_THAT(r.err, HasSubstr("could not synchronise with http://alice:****@127.0.0.1:"));
  EXPECT_THAT(r.err, Not(HasSubstr("pa55-w0rd")));

  // Refused or tried, no form of an address shows its password: without a
  // scheme, and passwords holding the characters that end an authority.
  const std::string port = std::to_string(closedPort());
  const struct {
    std::string address, password, said;
  } cases[] = {
      {"alice:s3cret@127.0.0.1:" + port, "s3cret", "alice:****@127.0.0.1:"},
      {"alice:se/cr#et@127.0.0.1:" + port + "/path", "se/cr#et", "alice:****@127.0.0.1:"},
      {"http://alice:se/cr#et@127.0.0.1:" + port, "se/cr#et", "http://alice:****@127.0.0.1:"},
      {"http://alice:wh?t@127.0.0.1:" + port, "wh?t", "http://alice:****@127.0.0.1:"},
      {"https://u:p%40x@127.0.0.1:" + port + "/", "p%40x", "https://u:****@127.0.0.1:"},
  };
  for (const auto& c : cases) {
    auto tried = run({"-n", "-s", c.address, "-p", "long-lived-token"});
    EXPECT_THAT(tried.err, HasSubstr(c.said)) << c.address;
    EXPECT_THAT(tried.err, Not(HasSubstr(c.password))) << c.address;
  }
}

TEST_F(DumpSafetyTest, LoopIntervalIsHeldWithinBounds) {
  const struct {
    std::string value, said;
  } cases[] = {{"0", "-T 0 is out of range; synchronising every 1000 ms"},
               {"-5", "-T -5 is out of range; synchronising every 1000 ms"},
               {"999", "-T 999 is out of range; synchronising every 1000 ms"},
               {"9223372036854775807",
                "-T 9223372036854775807 is out of range; synchronising every 86400000 ms"}};
  for (const auto& c : cases) {
    auto r = testprocess::run({CARTLY_BINARY, "-T", c.value, "-n", "-o"}, work_, root_,
                              std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << c.value;
    EXPECT_THAT(r.err, HasSubstr(c.said)) << c.value;
  }
  auto fine = testprocess::run({CARTLY_BINARY, "-T", "1000", "-n", "-o"}, work_, root_,
                               std::chrono::seconds(60));
  EXPECT_EQ(fine.err, "");
}

TEST_F(DumpSafetyTest, ControlCharactersAreEscapedOnATerminalOnly) {
  List evil = newList("Evil\x1b]0;pwned\x07");
  evil.id = 1;
  evil.items = {
      {"", "line\nbreak\x7f", 1, false},
      {"",
       "c1\xc2\x9b"
       "31m",
       1, true},
      // Reads "txt.exe" reversed; a zero-width space and a byte order mark hide.
      {"", "bidi \u202eexe.txt\u202c \u2066x\u2069 \u200b\ufeff\u00ad\u061c end", 1, false}};
  server_.putList(evil);
  const std::vector<std::string> online = {"-s", server_.url(), "-p", "long-lived-token"};
  auto args = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), online.begin(), online.end());
    return extra;
  };

  auto piped = run(args({"-l", evil.name}));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out,
            "\u2610 bidi \u202eexe.txt\u202c \u2066x\u2069 \u200b\ufeff\u00ad\u061c end\n"
            "\u2610 line\nbreak\x7f\n\u2611 c1\xc2\x9b"
            "31m\n");

  auto shown = runOnTerminal(command(args({"-l", evil.name})), work_);
  ASSERT_TRUE(shown.exited);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out,
            "\u2610 bidi \\u202eexe.txt\\u202c \\u2066x\\u2069 \\u200b\\ufeff\\u00ad\\u061c end\n"
            "\u2610 line\\x0abreak\\x7f\n\u2611 c1\\u009b31m\n");

  auto all = runOnTerminal(command(args({"-n"})), work_);
  EXPECT_THAT(all.out, HasSubstr("{Evil\\x1b]0;pwned\\x07  ["));
  EXPECT_THAT(all.out, Not(HasSubstr("\x1b")));
}

}  // namespace
}  // namespace cartly
