// A list view that says what to do next while it has no rows (the hint is
// drawn at the top of the empty viewport, in the palette's muted colour) and
// whose context menu may be kept to the keyboard.
#pragma once

#include <QListView>
#include <QString>

namespace cartly {

class HintListView : public QListView {
  Q_OBJECT
 public:
  using QListView::QListView;

  // Shown while the model has no rows; empty shows nothing.
  void setHint(const QString& hint);
  const QString& hint() const { return hint_; }
  // Whether a right click opens the context menu; when not, only the
  // keyboard's menu key (or Shift+F10) does, and the click goes to the rows.
  void setMouseContextMenu(bool on) { mouseContextMenu_ = on; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  QString hint_;
  bool mouseContextMenu_ = true;
};

}  // namespace cartly
