// The window's side of the live poll: the timer the session's poll runs on,
// its menu item and setting, the window's visibility, and a shown list
// brought up to date under the user's eyes.
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

#include "gui/hint_list_view.h"
#include "gui/items_model.h"
#include "gui/items_tab.h"
#include "gui/main_window.h"
#include "gui/settings.h"

namespace cartly {

namespace {

// How long a row another person changed stays shaded.
constexpr int kHighlightMs = 1500;

bool sameItem(const Item& a, const Item& b) {
  if (a.details && b.details) return a.details->id == b.details->id;
  return !a.details && !b.details && a.text == b.text;
}

}  // namespace

void MainWindow::prepareLivePoll() {
  if (deps_.startTimer) return;  // a test's own
  deps_.startTimer = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
    QTimer::singleShot(delay, this, std::move(fn));
  };
}

void MainWindow::addLivePollAction(QMenu* menu) {
  livePoll_ = menu->addAction(tr("Live updates"));
  livePoll_->setObjectName(QStringLiteral("livePoll"));
  livePoll_->setCheckable(true);
  livePoll_->setToolTip(tr("Show other people's changes within a few seconds"));
  // A setting that can't be read leaves it on.
  Settings settings;
  livePoll_->setChecked(settings.boolean(kLivePoll, true).value_or(true));
  connect(livePoll_, &QAction::toggled, this, [this](bool on) {
    Settings stored;
    (void)stored.setBoolean(kLivePoll, on);
    if (session_) session_->setLivePoll(on);
  });
}

void MainWindow::tellVisibility() {
  if (session_) session_->windowVisible(isVisible() && !isMinimized());
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  tellVisibility();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) tellVisibility();
}

void MainWindow::shownListUpdated(const List& list, const std::vector<int>& changedRows,
                                  std::optional<int> editRow) {
  // The row the user is on and how far the list is scrolled stay as they
  // were, whatever the model does with its rows.
  HintListView* view = itemsTab_->items;
  const int scrolled = view->verticalScrollBar()->value();
  std::optional<Item> current;
  if (const int row = currentItem(); row >= 0 && row < itemsModel_->itemCount()) {
    current = itemsModel_->list().items[static_cast<size_t>(row)];
  }
  itemsModel_->setList(list);
  itemsModel_->setEditingRow(editRow.value_or(-1));
  if (current) {
    for (size_t i = 0; i < list.items.size(); ++i) {
      if (!sameItem(list.items[i], *current)) continue;
      const QModelIndex index = itemsModel_->index(itemsModel_->viewRow(static_cast<int>(i)));
      if (index.isValid()) {
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
      }
      break;
    }
  }
  view->verticalScrollBar()->setValue(scrolled);
  itemsModel_->highlight(changedRows, kHighlightMs);
  refresh();
}

}  // namespace cartly
