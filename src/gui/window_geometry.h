// The window's size and place, and the width of its lists sidebar: kept in
// the settings ("WindowGeometry", "SidebarWidth") between runs, and where
// none is kept, a first geometry that fits the screen. UI thread.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace cartly {

// The size of a window with no remembered geometry, where the screen has
// room for it: the lists and the items side by side.
inline constexpr QSize kDefaultWindowSize{960, 640};
// The sidebar's width where none is remembered.
inline constexpr int kDefaultSidebarWidth = 280;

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

// The sidebar's width as last remembered; kDefaultSidebarWidth where none
// (or none that makes sense) is.
int rememberedSidebarWidth();
void rememberSidebarWidth(int width);

}  // namespace cartly
