// Start-up of the window as the program does it, ending as soon as the window
// has been shown. "--seed N [URL]" first stores N lists in the window's
// database and leaves the window on the lists (and, with URL, the settings of
// a user who was online with that server, so that the next start signs in
// and reads the password).
// "--minimal" instead shows an empty QTabWidget: the baseline. Both end with
// _Exit once shown, so that only the way to the shown window is timed.
#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/app_id.h"
#include "gui/main_window.h"
#include "gui/settings.h"
#include "gui/warm_up.h"
#include "gui/window_deps.h"
#include "lists/lists.h"
#include "session/list_session.h"
#include "sync/store.h"

namespace {

void exitOnceShown(QApplication& app) {
  QTimer::singleShot(0, &app, [] { std::_Exit(0); });
}

}  // namespace

int main(int argc, char** argv) {
  const bool minimal = argc > 1 && std::strcmp(argv[1], "--minimal") == 0;
  const bool seeding = argc > 2 && std::strcmp(argv[1], "--seed") == 0;
  if (!minimal) cartly::warmUpFonts();  // as the program does
  QApplication app(argc, argv);
  if (minimal) {
    QTabWidget tabs;
    tabs.show();
    exitOnceShown(app);
    return app.exec();
  }
  cartly::registerAppIdentity();
  cartly::MainWindow window(cartly::defaultWindowDeps());
  window.start();
  if (seeding) {
    const int seed = std::stoi(argv[2]);
    for (int i = 0; i < seed; ++i) {
      cartly::List list = cartly::newList("List " + std::to_string(i));
      for (int j = 0; j < 10; ++j) {
        list.items.push_back(cartly::Item{
            .title = "", .text = "item " + std::to_string(j), .quantity = 1, .checked = false});
      }
      if (!window.session().store()->save(list)) return 1;
    }
    // The settings come last, so that seeding itself never signs in. The
    // next start shows the lists, beside the items, as a user's who left
    // the window on them.
    cartly::Settings settings;
    if (!settings.setInteger(cartly::kSelectedTab, cartly::ListSession::kListsTab)) return 1;
    if (argc > 3) {
      if (!settings.setBoolean(cartly::kOnline, true) ||
          !settings.setText(cartly::kServerUrl, QString::fromLocal8Bit(argv[3])) ||
          !settings.setText(cartly::kUserName, QStringLiteral("alice"))) {
        return 1;
      }
    }
    std::_Exit(0);
  }
  window.show();
  exitOnceShown(app);
  return app.exec();
}
