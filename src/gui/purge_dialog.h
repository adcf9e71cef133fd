// The question before the ticked items of the shown list are deleted: Delete
// or Keep, Keep being the default. One box serves every request while it is
// open; answered() tells the choice once the user closes it. UI thread.
#pragma once

#include "gui/modeless_message_box.h"

namespace cartly {

class PurgeDialog : public ModelessMessageBox {
  Q_OBJECT
 public:
  explicit PurgeDialog(QWidget* parent);

  // Asks about `count` ticked items of list `listName`, and brings the box to
  // the front.
  void ask(int count, const QString& listName);

 signals:
  // The box closed: `purge` is true when the user chose Delete.
  void answered(bool purge);
};

}  // namespace cartly
