// Start-up of the window as the program does it, ending once the window has
// been shown. "--seed N" first stores N lists in the window's database.
// "--minimal" instead shows an empty QTabWidget: the baseline.
#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <cstring>
#include <string>

#include "gui/appid.h"
#include "gui/mainwindow.h"
#include "gui/windowdeps.h"
#include "lists/lists.h"
#include "session/listsession.h"
#include "sync/store.h"

int main(int argc, char** argv) {
  const bool minimal = argc > 1 && std::strcmp(argv[1], "--minimal") == 0;
  const int seed = argc > 2 && std::strcmp(argv[1], "--seed") == 0 ? std::stoi(argv[2]) : 0;
  QApplication app(argc, argv);
  if (minimal) {
    QTabWidget tabs;
    tabs.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
  }
  cartly::registerAppIdentity();
  cartly::MainWindow window(cartly::defaultWindowDeps());
  window.start();
  for (int i = 0; i < seed; ++i) {
    cartly::List list = cartly::newList("List " + std::to_string(i));
    for (int j = 0; j < 10; ++j) {
      list.Items.push_back(cartly::Item{
          .Title = "", .Text = "item " + std::to_string(j), .Quantity = 1, .Checked = false});
    }
    if (!window.session().store()->Save(list)) return 1;
  }
  window.show();
  QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
