// A list view that says what to do next while it has no rows (the hint is
// drawn at the top of the empty viewport, in the palette's muted colour) and
// that asks for a row's context menu by the mouse and the keyboard alike.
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

 signals:
  // The context menu was asked for over `index` (the row under a secondary
  // tap, or the current row for the menu key or Shift+F10; invalid for none),
  // to open at `globalPos`. Emitted only while the context menu policy is
  // Qt::DefaultContextMenu.
  void rowMenuRequested(const QModelIndex& index, const QPoint& globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QString hint_;
};

}  // namespace cartly
