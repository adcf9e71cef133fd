/*
 * Lays out the page for one shopping list and keeps its view in step with ItemsModel, which holds
 * the rows. A list arrives by two routes: the model's listShown signal makes a newly added item
 * current, while showUpdatedList sets updating_ around the same signal so the user's place is kept
 * instead. An added item that the filter hides is counted and remembered in the hidden members,
 * which showList uses up once the filter changes. fitToShape runs after each change of rows or
 * width and picks between one row height and measured ones. Keys pass through eventFilter before
 * the entry or the view gets them.
 */
#include "gui/items_tab.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "gui/add_icon.h"
#include "gui/english_plurals.h"
#include "gui/hint_list_view.h"
#include "gui/item_row_delegate.h"
#include "gui/items_model.h"
#include "gui/settings.h"
#include "gui/updating_entry.h"

namespace cartly {

namespace {

// How long a row another person changed stays shaded.
constexpr int kHighlightMs = 1500;

// Items with details match by id, so a renamed item is still found; without details only the text
// can tell. An item with details never matches one without. Two plain items reading "Milk" count
// as the same, and the loops that search with this stop at the first.
bool sameItem(const Item& a, const Item& b) {
  if (a.details && b.details) return a.details->id == b.details->id;
  return !a.details && !b.details && a.text == b.text;
}

// A one-line label that fits any width: a text cut short ends in an ellipsis
// and shows in full as the label's tooltip.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // A plain QLabel asks for the width of its whole text, so a long list name would keep the window
  // from being made narrower. Four average characters is all the layout has to leave.
  QSize minimumSizeHint() const override {
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(fontMetrics().averageCharWidth() * 4);
    return size;
  }

 protected:
  // The text is cut at paint time for the width of the moment, and text() stays whole for the
  // tooltip and for a later, wider paint.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideRight, area.width()),
                          foregroundRole());
  }

  bool event(QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return QLabel::event(event);
    // Measured against the same width paintEvent cuts to, so the tooltip comes up just where the
    // text lost its end.
    if (fontMetrics().horizontalAdvance(text()) > contentsRect().width()) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
    }
    // Handled in both cases; passed on, the event could bring up a parent's tooltip instead.
    return true;
  }
};

}  // namespace

ItemsTab::ItemsTab(ItemsModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* itemsContent = new QVBoxLayout(this);
  title = new ElidedLabel(this);
  title->setObjectName(QStringLiteral("listTitle"));
  title->setTextFormat(Qt::PlainText);
  QFont big = title->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.2);
  title->setFont(big);

  groupBySection = new QAction(tr("Group by store section"), this);
  groupBySection->setObjectName(QStringLiteral("groupBySection"));
  groupBySection->setCheckable(true);
  // The tool button takes the action's icon text as its label, so it reads "Sections" while the
  // action itself keeps the long wording.
  groupBySection->setIconText(tr("Sections"));
  groupBySection->setToolTip(tr("Show open items under their store sections"));
  groupButton = new QToolButton(this);
  groupButton->setObjectName(QStringLiteral("groupButton"));
  groupButton->setDefaultAction(groupBySection);
  groupButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  groupButton->setAutoRaise(true);
  groupButton->setFocusPolicy(Qt::TabFocus);
  groupButton->hide();
  auto* titleRow = new QHBoxLayout();
  titleRow->addWidget(title, 1);
  titleRow->addWidget(groupButton);
  itemsContent->addLayout(titleRow);

  editBar = new QWidget(this);
  editBar->setObjectName(QStringLiteral("editBar"));
  auto* editRow = new QHBoxLayout(editBar);
  editRow->setContentsMargins(0, 0, 0, 0);
  editHint = new QLabel(editBar);
  editHint->setObjectName(QStringLiteral("editHint"));
  editHint->setTextFormat(Qt::PlainText);
  editHint->setWordWrap(true);
  deleteEdited = new QToolButton(editBar);
  deleteEdited->setObjectName(QStringLiteral("deleteEdited"));
  deleteEdited->setText(tr("Delete item"));
  deleteEdited->setToolTip(tr("Remove the item being edited (Delete)"));
  deleteEdited->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  deleteEdited->setFocusPolicy(Qt::NoFocus);  // clicking it must not end the edit first
  editRow->addWidget(editHint, 1);
  editRow->addWidget(deleteEdited);
  editBar->hide();
  itemsContent->addWidget(editBar);

  auto* addRow = new QHBoxLayout();
  addItem = new UpdatingEntry(this);
  addItem->setObjectName(QStringLiteral("addItem"));
  addItem->setPlaceholderText(tr("New shopping item"));
  addButton = new QToolButton(this);
  addButton->setObjectName(QStringLiteral("addButton"));
  addButton->setIcon(drawnAddIcon());  // the theme's comes once shown
  addButton->setToolTip(tr("Add the item"));
  addButton->setAccessibleName(tr("Add item"));
  addRow->addWidget(addItem, 1);
  addRow->addWidget(addButton);
  itemsContent->addLayout(addRow);
  addItem->installEventFilter(this);

  filterNote = new QWidget(this);
  filterNote->setObjectName(QStringLiteral("filterNote"));
  auto* noteRow = new QHBoxLayout(filterNote);
  noteRow->setContentsMargins(0, 0, 0, 0);
  filterNoteText = new QLabel(filterNote);
  filterNoteText->setObjectName(QStringLiteral("filterNoteText"));
  filterNoteText->setTextFormat(Qt::PlainText);
  filterNoteText->setWordWrap(true);
  showAllItems = new QToolButton(filterNote);
  showAllItems->setObjectName(QStringLiteral("showAllItems"));
  showAllItems->setText(tr("Show all"));
  showAllItems->setToolTip(tr("Clear the filter"));
  showAllItems->setFocusPolicy(Qt::TabFocus);
  noteRow->addWidget(filterNoteText, 1);
  noteRow->addWidget(showAllItems);
  filterNote->hide();
  itemsContent->addWidget(filterNote);

  items = new HintListView(this);
  items->setObjectName(QStringLiteral("items"));
  items->setModel(model);
  rows = new ItemRowDelegate(items);
  items->setItemDelegate(rows);
  items->setUniformItemSizes(true);
  // Rows are laid out again for a new width, where long texts wrap.
  items->setWordWrap(true);
  items->setSelectionMode(QAbstractItemView::NoSelection);
  items->setEditTriggers(QAbstractItemView::NoEditTriggers);
  items->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  items->setMouseTracking(true);
  items->viewport()->setAttribute(Qt::WA_Hover);
  // Both are watched: key events go to the view itself, while the viewport can change width alone,
  // as when the scroll bar appears.
  items->installEventFilter(this);
  items->viewport()->installEventFilter(this);
  itemsContent->addWidget(items, 1);

  // A setting that can't be read leaves the view as it starts.
  Settings settings;
  model->setGroupBySection(settings.boolean(kGroupBySection, true).value_or(true));
  model->setDoneCollapsed(settings.boolean(kDoneCollapsed, false).value_or(false));
  // Checked before toggled is connected, so restoring the choice doesn't write it back to the
  // settings.
  groupBySection->setChecked(model->groupBySection());
  connect(groupBySection, &QAction::toggled, this, [this](bool on) {
    model_->setGroupBySection(on);
    Settings stored;
    (void)stored.setBoolean(kGroupBySection, on);
  });
  connect(rows, &ItemRowDelegate::doneHeaderTapped, this, [this] { toggleDone(); });
  connect(model, &ItemsModel::shapeChanged, this, [this] { fitToShape(false); });
  connect(model, &ItemsModel::listShown, this, &ItemsTab::listShown);
  // The model's signals were connected after the stored choices went in, so the first fit has to
  // be made by hand.
  fitToShape(false);
  installEnglishPlurals();
}

void ItemsTab::toggleDone() {
  const bool collapsed = !model_->doneCollapsed();
  // The header keeps the keyboard focus where it is: rows below it come and
  // go, it stays put.
  model_->setDoneCollapsed(collapsed);
  // Searched after the fold, since row numbers from before it may no longer hold. Without a Done
  // header nothing is found and the current row is left alone.
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->kind(row) == ItemsModel::RowKind::kDone) {
      items->setCurrentIndex(model_->index(row));
      break;
    }
  }
  Settings settings;
  (void)settings.setBoolean(kDoneCollapsed, collapsed);
}

// The model must already hold `filter` when this is called: the hint reads its item count, and the
// search at the end asks it which row an item has now. For example, "Bread" added under the filter
// "milk" is hidden; called with an empty filter, this drops the note and makes Bread's row
// current.
void ItemsTab::showList(bool chosen, const QString& name, bool editing, const QString& filter) {
  title->setText(chosen ? name : tr("No list chosen"));
  addItem->setEnabled(chosen);
  addButton->setEnabled(chosen && !editing);
  addItem->setPlaceholderText(chosen ? tr("New shopping item") : tr("Choose a list first"));
  if (!chosen) {
    items->setHint(tr("No list chosen.\nChoose one from the lists (Alt+1)."));
  } else if (model_->itemCount() == 0) {
    items->setHint(tr("%1 is empty.\nType an item above and press Enter.").arg(name));
  } else {
    items->setHint(tr("No item matches “%1”.").arg(filter));
  }
  if (hiddenCount_ > 0 && (filter != hiddenUnder_ || !chosen)) {
    // The filter changed: what it hid may show now.
    std::optional<Item> last = std::move(lastHidden_);
    // This resets lastHidden_, so the item had to be moved out first.
    hideFilterNote();
    if (!last || !chosen) return;
    const std::vector<Item>& shown = model_->list().items;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (!sameItem(shown[i], *last)) continue;
      // An item the new filter hides as well has no view row; it is then forgotten, with no new
      // note.
      if (const int row = model_->viewRow(static_cast<int>(i)); row >= 0) showRow(row);
      break;
    }
  }
}

void ItemsTab::listShown(int addedRow) {
  fitToShape(true);
  // What was hidden belongs to the list it was added to.
  if (hiddenCount_ > 0 && lastHidden_ && listKey(model_->list()) != hiddenIn_) hideFilterNote();
  if (updating_ || addedRow < 0) return;
  if (const int row = model_->viewRow(addedRow); row >= 0) {
    showRow(row);
    return;
  }
  if (model_->matchesFilter(addedRow)) return;  // in the folded Done section
  // The count belongs to one filter: two items hidden under "milk" give 2, and the next one hidden
  // under "tea" starts again at 1.
  if (hiddenUnder_ != model_->filter()) hiddenCount_ = 0;
  ++hiddenCount_;
  hiddenUnder_ = model_->filter();
  hiddenIn_ = listKey(model_->list());
  // A copy of the item, not its row: the list may be replaced, and its rows shift, before the
  // filter changes.
  lastHidden_ = model_->list().items[static_cast<size_t>(addedRow)];
  filterNoteText->setText(tr("%n new item(s) is hidden by the filter", nullptr, hiddenCount_));
  filterNote->show();
}

void ItemsTab::showRow(int row) {
  const QModelIndex index = model_->index(row);
  if (!index.isValid()) return;
  // NoUpdate moves the current row without selecting anything.
  items->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  items->scrollTo(index);
}

void ItemsTab::hideFilterNote() {
  hiddenCount_ = 0;
  hiddenUnder_.clear();
  hiddenIn_.clear();
  lastHidden_.reset();
  filterNote->hide();
}

void ItemsTab::showEditing(int row, const QString& text) {
  model_->setEditingRow(row);
  // `row` counts in the list, not the view. An item filtered or folded away gives -1 and so an
  // invalid index: nothing scrolls, but the edit goes on.
  const QModelIndex index = model_->index(model_->viewRow(row));
  if (index.isValid()) items->scrollTo(index);
  editHint->setText(tr("Editing “%1”: Enter saves, Escape cancels.").arg(text));
  editBar->show();
  addButton->setEnabled(false);
  addItem->setText(text);
}

void ItemsTab::showAdding(bool canAdd) {
  model_->setEditingRow(-1);
  editBar->hide();
  addItem->clear();
  addButton->setEnabled(canAdd);
}

int ItemsTab::currentItem() const {
  // With no current row the index's row is -1, and sourceRow turns both that and a header into -1.
  return model_->sourceRow(items->currentIndex().row());
}

void ItemsTab::focusRows() {
  if (!items->currentIndex().isValid()) {
    for (int row = 0; row < model_->rowCount(); ++row) {
      // Section headers are not enabled, so with a header in row 0 and its first item in row 1,
      // row 1 is taken.
      if (const QModelIndex index = model_->index(row); index.flags() & Qt::ItemIsEnabled) {
        items->setCurrentIndex(index);
        break;
      }
    }
  }
  if (!items->currentIndex().isValid()) return;
  items->scrollTo(items->currentIndex());
  items->setFocus(Qt::ShortcutFocusReason);
}

void ItemsTab::showUpdatedList(const List& list, const std::vector<int>& changedRows,
                               std::optional<int> editRow) {
  // The row the user is on and how far the list is scrolled stay as they
  // were, whatever the model does with its rows.
  const int scrolled = items->verticalScrollBar()->value();
  // Copied before setList replaces the list it comes from; it is looked up again by identity
  // because its row may have changed.
  std::optional<Item> current;
  if (const int row = currentItem(); row >= 0 && row < model_->itemCount()) {
    current = model_->list().items[static_cast<size_t>(row)];
  }
  // setList emits listShown while it runs, so the flag has to be up just for this call.
  updating_ = true;
  model_->setList(list);
  updating_ = false;
  model_->setEditingRow(editRow.value_or(-1));
  if (current) {
    for (size_t i = 0; i < list.items.size(); ++i) {
      if (!sameItem(list.items[i], *current)) continue;
      const QModelIndex index = model_->index(model_->viewRow(static_cast<int>(i)));
      if (index.isValid()) {
        items->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
      }
      break;
    }
  }
  // Comes after the current row is set, because the view may scroll to a new current row by
  // itself.
  items->verticalScrollBar()->setValue(scrolled);
  // `changedRows` are rows of the new list, and setting a list ends any shading, so this must
  // follow setList.
  model_->highlight(changedRows, kHighlightMs);
}

bool ItemsTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == addItem &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Shift+Z is tested by itself because the keys that QKeySequence::Redo stands for differ
    // between platforms.
    const bool undoKey = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
                         key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z);
    if (undoKey && addItem->text().isEmpty()) {
      // Left to the window's Undo and Redo: the entry has nothing of its
      // own to take back. A press that comes anyway (nothing to undo) does
      // nothing, rather than bring back a text added already.
      event->ignore();
      return true;
    }
  }
  if ((watched == items || watched == items->viewport()) && event->type() == QEvent::Resize) {
    fitToShape(false);
  }
  if (watched == items &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool turns = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (turns && model_->kind(items->currentIndex().row()) == ItemsModel::RowKind::kDone &&
        items->currentIndex().isValid()) {
      // Taken before the item actions' shortcuts (Space ticks an item).
      event->accept();
      // One press can arrive twice, first as ShortcutOverride and then as KeyPress. Turning on
      // both would fold the section and unfold it again at once.
      if (event->type() == QEvent::KeyPress) toggleDone();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ItemsTab::fitToShape(bool textsChanged) {
  // With uniform sizes the view measures one row and uses its height for all, which is quick for
  // long lists but would cut off a recipe line or a wrapped text.
  const bool uniform = !model_->hasRecipeLines() && !rows->wrapsAny(*model_, items);
  // Rows of differing heights are measured again when a text changed in
  // place; a new width lays them out again by itself (word wrap is on).
  const bool relayout = uniform != items->uniformItemSizes() || (textsChanged && !uniform);
  items->setUniformItemSizes(uniform);
  if (relayout) items->relayout();
  groupButton->setVisible(model_->hasSections());
  groupBySection->setEnabled(model_->hasSections());
}

}  // namespace cartly
