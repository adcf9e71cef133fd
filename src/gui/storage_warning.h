// The banner across the top of the window while its edits live in memory
// only: a warning icon and why, in the tooltip colours.
#pragma once

#include <QWidget>

namespace cartly {

class StorageWarning : public QWidget {
  Q_OBJECT
 public:
  StorageWarning(const QString& summary, QWidget* parent);
};

}  // namespace cartly
