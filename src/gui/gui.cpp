#include "gui/gui.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "gui/app_icon.h"
#include "gui/app_id.h"
#include "gui/main_window.h"
#include "gui/warm_up.h"
#include "gui/window_deps.h"

namespace cartly {

namespace {

constexpr char kNoDisplay[] =
    "cartly: cannot open the window: no display could be opened (is DISPLAY or "
    "WAYLAND_DISPLAY set?)\n";

// While the toolkit connects to the display it reports a missing one with
// several lines of its own and then aborts. This handler keeps those lines
// back and turns the abort into the one line above and status 1.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  (void)!::write(STDERR_FILENO, kNoDisplay, sizeof kNoDisplay - 1);
  std::_Exit(1);
}

}  // namespace

int Gui(int argc, char** argv, std::chrono::nanoseconds flushInterval) {
  warmUpFonts();
  QtMessageHandler previous = qInstallMessageHandler(startupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  registerAppIdentity();
  QApplication::setWindowIcon(appIcon());
  WindowDeps deps = defaultWindowDeps();
  deps.flushInterval = flushInterval;
  MainWindow window(std::move(deps));
  window.start();
  window.show();
  app.exec();
  return 0;
}

}  // namespace cartly
