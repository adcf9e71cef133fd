// Runs a program as its own process, for tests of the built binary.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace testprocess {

struct Outcome {
  bool exited = false;  // ended on its own within the time allowed
  int status = -1;      // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Waits for `pid` to end within `timeout`; kills it (and gives false) otherwise.
inline bool waitForExit(pid_t pid, int& wstatus, std::chrono::milliseconds timeout) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(timeout.count()));
    close(pidfd);
    if (ready <= 0) kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    return ready > 0;
  }
  // Without pidfd: check at short intervals up to the same deadline.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return false;
    }
    usleep(10000);
  }
  return true;
}

// Runs `args` (the program first) in the directory `cwd`. Its standard output
// and error go to files in `scratch` and come back separately. A program still
// running after `timeout` is killed.
inline Outcome run(std::vector<std::string> args, const std::filesystem::path& cwd,
                   const std::filesystem::path& scratch, std::chrono::milliseconds timeout) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = (scratch / "stdout").string();
  const std::string errPath = (scratch / "stderr").string();
  const std::string dir = cwd.string();

  Outcome result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  result.exited = waitForExit(pid, wstatus, timeout);
  if (result.exited && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.out = testfiles::readFile(outPath);
  result.err = testfiles::readFile(errPath);
  return result;
}

}  // namespace testprocess
