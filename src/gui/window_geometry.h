// The window's size and place: kept in the settings ("WindowGeometry")
// between runs, and where none is kept, a first geometry that fits the
// screen. UI thread.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace cartly {

// The size of a window with no remembered geometry, where the screen has
// room for it.
inline constexpr QSize kDefaultWindowSize{420, 640};

// The geometry (without the window manager's frame) of a window with no
// remembered geometry on a screen whose free area is `available`, `frame`
// being the room the frame takes around it: kDefaultWindowSize shrunk to
// fit, placed so that the frame's top left is on the area.
QRect firstWindowGeometry(const QRect& available, const QMargins& frame);

// Gives `window` its remembered geometry, or its first one.
void restoreWindowGeometry(QWidget& window);

// Remembers `window`'s geometry, once it has been shown and while it is not
// hidden.
void saveWindowGeometry(const QWidget& window);

}  // namespace cartly
