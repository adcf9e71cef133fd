// A single-line entry with one extra action: losing the keyboard focus runs
// `cancel` first, then QLineEdit's own focus-out handling (the cursor stops
// blinking and the keyboard selection ends). Everything else is QLineEdit's.
#pragma once

#include <QLineEdit>
#include <functional>

namespace cartly {

class UpdatingEntry : public QLineEdit {
  Q_OBJECT
 public:
  explicit UpdatingEntry(QWidget* parent = nullptr);

  // Run on every loss of focus while set.
  std::function<void()> cancel;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace cartly
