// The About box: the program, its version and, once a synchronisation has
// asked it, the version of the server. UI thread.
#pragma once

#include "gui/modeless_message_box.h"

namespace cartly {

class AboutDialog : public ModelessMessageBox {
  Q_OBJECT
 public:
  // `icon` is the window's, drawn in the box.
  AboutDialog(const QIcon& icon, QWidget* parent);

  // Brings the box to the front with `serverVersion` (empty while unknown).
  void showVersions(const QString& serverVersion);
};

}  // namespace cartly
