// A check box with one extra action: a secondary tap (right click) runs
// `onSecondary` and nothing else. Every other behaviour is QCheckBox's.
#pragma once

#include <QCheckBox>
#include <functional>

namespace cartly {

class EditableCheckbox : public QCheckBox {
  Q_OBJECT
 public:
  explicit EditableCheckbox(QWidget* parent = nullptr);
  explicit EditableCheckbox(const QString& text, QWidget* parent = nullptr);

  // Run on a secondary tap; may be unset.
  std::function<void()> onSecondary;

  // A secondary tap on the box: runs `onSecondary` when set. The tick, the
  // label and the toggled/clicked signals are left alone and no menu opens.
  void tappedSecondary();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace cartly
