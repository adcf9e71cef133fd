// Entry point of both faces: the command-line dump (-n, -l) and the window.
#include <cstdio>
#include <string>
#include <vector>

#include "dump.h"
#include "flags.h"
#include "gui/gui.h"
#include "lists.h"
#include "process.h"

namespace {

// Flushes after each write, so the text for stdout is out before the text for stderr begins. An
// empty text is neither written nor flushed.
void write(std::FILE* stream, const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  // Runs for every plan, before either face starts.
  cartly::initItemOrder();

  std::vector<std::string> args(argv, argv + argc);
  cartly::StartUp plan = cartly::planStartUp(args);
  write(stdout, plan.out);
  write(stderr, plan.err);
  if (plan.mode == cartly::Mode::Exit) return plan.exitStatus;

  const cartly::Options& o = plan.options;
  cartly::setBatchTime(cartly::batchInterval(o.batchMillis));

  // Exit has already returned above and Window returns here, so each remaining mode ends in
  // runDump.
  if (plan.mode == cartly::Mode::Window) return cartly::Gui(argc, argv);

  cartly::DumpOptions dump;
  dump.server = o.server;
  dump.user = o.user;
  dump.password = o.password;
  dump.all = plan.mode == cartly::Mode::DumpAll;
  if (!dump.all) dump.listName = o.listName;  // with -n, -l is ignored
  dump.offline = o.offline;
  return cartly::runDump(dump);
}
