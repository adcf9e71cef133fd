#include "gui/gui.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/folder_lock.h"
#include "base/log.h"
#include "gui/app_icon.h"
#include "gui/app_id.h"
#include "gui/main_window.h"
#include "gui/settings.h"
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

// Takes the lock on the window's database folder for the life of the
// window, so that a second window (or a command line run in the data
// folder) never sends the same changes. False, after saying so, when another
// holds it; a folder that can't be locked at all is left to the database's
// own open to report.
bool lockDatabase(FolderLock& lock) {
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (root.isEmpty()) return true;
  const QString folder = root + QStringLiteral("/cartly-db");
  if (!QDir().mkpath(folder)) return true;
  makeOwnerOnly(root, true);
  makeOwnerOnly(folder, true);
  // A window closed a moment ago may still be letting go.
  auto taken = FolderLock::take(folder.toStdString(), std::chrono::seconds(2));
  if (taken) {
    lock = std::move(*taken);
    return true;
  }
  if (!detailOf<FolderBusy>(taken.error())) return true;
  logf("{}", taken.error().message());
  QMessageBox::information(nullptr, QObject::tr("Cartly"),
                           QObject::tr("Your lists are already open in another Cartly window, "
                                       "or a cartly command is using them.\n\nUse that window, "
                                       "or close it and start Cartly again."));
  return false;
}

}  // namespace

int Gui(int argc, char** argv, std::chrono::nanoseconds flushInterval) {
  warmUpFonts();
  QtMessageHandler previous = qInstallMessageHandler(startupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  registerAppIdentity();
  QApplication::setWindowIcon(appIcon());
  FolderLock lock;
  if (!lockDatabase(lock)) return 1;
  WindowDeps deps = defaultWindowDeps();
  deps.flushInterval = flushInterval;
  MainWindow window(std::move(deps));
  window.start();
  window.show();
  app.exec();
  finishSettingsWrites();
  return 0;
}

}  // namespace cartly
