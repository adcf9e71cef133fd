#include "gui/gui.h"

#include <QApplication>

#include "gui/appid.h"
#include "gui/mainwindow.h"
#include "gui/windowdeps.h"
#include "lists.h"

namespace cartly {

int Gui(int argc, char** argv) {
  initItemOrder();
  QApplication app(argc, argv);
  registerAppIdentity();
  MainWindow window(defaultWindowDeps());
  window.start();
  window.show();
  app.exec();
  return 0;
}

}  // namespace cartly
