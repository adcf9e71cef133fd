// A list view that says what to do next while it has no rows (the hint is
// drawn at the top of the empty viewport, in the palette's muted colour) and
// that asks for a row's context menu by the mouse and the keyboard alike (the
// Menu key, and Shift+F10, which Qt leaves alone). Rows that are not enabled
// (headings) never trap the cursor: Home, End, Page Up and Page Down go on
// to the nearest row that can be current, and a row scrolled to brings the
// heading just above it into sight too.
#pragma once

#include <QListView>
#include <QModelIndex>
#include <QString>

namespace cartly {

class HintListView : public QListView {
  Q_OBJECT
 public:
  using QListView::QListView;

  // Shown while the model has no rows; empty shows nothing.
  void setHint(const QString& hint);
  const QString& hint() const { return hint_; }

  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  // Lays the rows out again soon (their heights may have changed).
  void relayout() { scheduleDelayedItemsLayout(); }

 signals:
  // The context menu was asked for over `index` (the row under a secondary
  // tap, or the current row for the menu key or Shift+F10; invalid for none),
  // to open at `globalPos`. Emitted only while the context menu policy is
  // Qt::DefaultContextMenu.
  void rowMenuRequested(const QModelIndex& index, const QPoint& globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  QString hint_;
};

}  // namespace cartly
