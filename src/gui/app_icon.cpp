#include "gui/app_icon.h"

// Resources in a static library are registered only when asked for by name.
static void registerIconResource() {
  Q_INIT_RESOURCE(cartly);
}

namespace cartly {

QIcon appIcon() {
  static const QIcon icon = [] {
    registerIconResource();
    QIcon built;
    // The window system gets every size at once (a 256-pixel one alone is
    // 256 KB sent at start-up); an installed copy shows the scalable icon.
    for (int size : {32, 48, 64, 128}) {
      built.addFile(QStringLiteral(":/cartly/icon-%1.png").arg(size), QSize(size, size));
    }
    return built;
  }();
  return icon;
}

}  // namespace cartly
