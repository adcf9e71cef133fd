// The question when a list was deleted on the server while changes made here
// to it were never sent: re-create the list with them (the default), or let
// them go. answered() tells the choice once the user closes the box. UI
// thread.
#pragma once

#include <QStringList>

#include "gui/modeless_message_box.h"

namespace cartly {

class GoneListDialog : public ModelessMessageBox {
  Q_OBJECT
 public:
  GoneListDialog(const QString& listName, const QStringList& unsentItems, QWidget* parent);

 signals:
  // The box closed: `recreate` is true when the user chose to re-create the
  // list.
  void answered(bool recreate);
};

}  // namespace cartly
