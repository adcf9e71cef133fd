#include "gui/window_geometry.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "gui/settings.h"

namespace cartly {

namespace {

// Where the window's size and place are kept between runs.
constexpr char kWindowGeometry[] = "WindowGeometry";
constexpr char kSidebarWidth[] = "SidebarWidth";

}  // namespace

QRect firstWindowGeometry(const QRect& available, const QMargins& frame) {
  const QRect inside = available.marginsRemoved(frame);
  const QSize size = kDefaultWindowSize.boundedTo(inside.size()).expandedTo(QSize(1, 1));
  return QRect(inside.topLeft(), size);
}

void restoreWindowGeometry(QWidget& window) {
  Settings settings;
  const QString stored = settings.text(kWindowGeometry).value_or(QString());
  if (!stored.isEmpty() && window.restoreGeometry(QByteArray::fromBase64(stored.toLatin1()))) {
    return;
  }
  const QScreen* shownOn = window.screen();
  if (shownOn == nullptr) {
    window.resize(kDefaultWindowSize);
    return;
  }
  // The frame is not known before the window is first shown: a title bar and
  // thin borders, as most window managers draw them.
  const QStyle* style = window.style();
  const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
  const QMargins frame(border, style->pixelMetric(QStyle::PM_TitleBarHeight) + border + 8, border,
                       border);
  const QRect first = firstWindowGeometry(shownOn->availableGeometry(), frame);
  if (first.size() == kDefaultWindowSize) {
    window.resize(kDefaultWindowSize);  // where it fits, the window manager places it
  } else {
    window.setGeometry(first);
  }
}

void saveWindowGeometry(const QWidget& window) {
  if (!window.testAttribute(Qt::WA_WState_ExplicitShowHide) || window.isHidden()) return;
  Settings settings;
  (void)settings.setText(kWindowGeometry, QString::fromLatin1(window.saveGeometry().toBase64()));
}

int rememberedSidebarWidth() {
  const int width =
      Settings().integer(kSidebarWidth, kDefaultSidebarWidth).value_or(kDefaultSidebarWidth);
  return width >= 100 && width <= 2000 ? width : kDefaultSidebarWidth;
}

void rememberSidebarWidth(int width) {
  Settings settings;
  if (settings.integer(kSidebarWidth, 0).value_or(0) == width) return;
  (void)settings.setInteger(kSidebarWidth, width);
}

}  // namespace cartly
