// The application's icon, compiled into the program as a resource so that it
// shows wherever the program runs from, the build tree included.
#pragma once

#include <QIcon>

namespace cartly {

QIcon appIcon();

}  // namespace cartly
