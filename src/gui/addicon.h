#pragma once

#include <QIcon>

namespace cartly {

// The theme's "add" icon, or a drawn plus sign where the theme has none.
QIcon addIcon();

}  // namespace cartly
