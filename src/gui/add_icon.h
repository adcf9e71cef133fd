#pragma once

#include <QIcon>

namespace cartly {

// The theme's "add" icon, or a drawn plus sign where the theme has none.
// Asking the theme is slow the first time (its index and the image plugins
// are loaded), so the window starts with drawnAddIcon() and asks once shown.
QIcon addIcon();
// A plus sign drawn in the palette's button text colour.
QIcon drawnAddIcon();

}  // namespace cartly
