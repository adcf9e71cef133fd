// Entry point of both faces: the command-line dump (-n, -l) and the window.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "cli/dump.h"
#include "cli/flags.h"

namespace {

void write(std::FILE* stream, const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The window lives in a module next to the program (in the build tree) or in
// ../lib/cartly (installed), found from the program's own path, so that the
// command line never loads the toolkit.
int runWindow(int argc, char** argv, std::chrono::nanoseconds flushInterval) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path dir = ec ? std::filesystem::path(".") : self.parent_path();
  std::string tried;
  for (const auto& candidate :
       {dir / "cartly-window.so", dir / ".." / "lib" / "cartly" / "cartly-window.so"}) {
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      tried += std::string("\n  ") + dlerror();
      continue;
    }
    using Entry = int (*)(int, char**, long long);
    auto entry = reinterpret_cast<Entry>(dlsym(module, "cartly_run_window"));
    if (entry == nullptr) {
      tried += std::string("\n  ") + candidate.string() + ": no window entry";
      continue;
    }
    return entry(argc, argv, static_cast<long long>(flushInterval.count()));
  }
  write(stderr, "cartly: cannot load the window module:" + tried + "\n");
  return 1;
}

// Whether a window can be shown at all: a display to connect to, or a
// toolkit platform chosen explicitly (offscreen, for one).
bool haveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const char* envPassword = std::getenv(cartly::kPasswordEnv);
  cartly::StartUp plan = cartly::planStartUp(args, envPassword ? envPassword : "");
  write(stdout, plan.out);
  write(stderr, plan.err);
  if (plan.mode == cartly::Mode::kExit) return plan.exitStatus;

  const cartly::Options& o = plan.options;
  const std::chrono::nanoseconds requested = cartly::batchInterval(o.batchMillis);
  const std::chrono::nanoseconds flushInterval = cartly::loopInterval(requested);
  if (flushInterval != requested) {
    cartly::logf("-T {} is out of range; synchronising every {} ms", o.batchMillis,
                 std::chrono::duration_cast<std::chrono::milliseconds>(flushInterval).count());
  }

  if (plan.mode == cartly::Mode::kWindow) {
    if (!haveDisplay()) {
      write(stderr,
            "cartly: cannot open the window: no display (neither DISPLAY nor "
            "WAYLAND_DISPLAY is set)\n");
      return 1;
    }
    return runWindow(argc, argv, flushInterval);
  }

  cartly::DumpOptions dump;
  dump.server = o.server;
  dump.user = o.user;
  dump.password = o.password;
  dump.all = plan.mode == cartly::Mode::kDumpAll;
  if (!dump.all) dump.listName = o.listName;  // with -n, -l is ignored
  dump.offline = o.offline;
  dump.flushInterval = flushInterval;
  dump.escapeControls = isatty(STDOUT_FILENO) == 1;
  return cartly::runDump(dump);
}
