#include "gui/gui.h"

#include <QApplication>

#include "gui/appid.h"
#include "gui/mainwindow.h"
#include "gui/windowdeps.h"

namespace cartly {

int Gui(int argc, char** argv, std::chrono::nanoseconds flushInterval) {
  QApplication app(argc, argv);
  registerAppIdentity();
  WindowDeps deps = defaultWindowDeps();
  deps.flushInterval = flushInterval;
  MainWindow window(std::move(deps));
  window.start();
  window.show();
  app.exec();
  return 0;
}

}  // namespace cartly
