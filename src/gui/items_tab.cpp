#include "gui/items_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/add_icon.h"
#include "gui/hint_list_view.h"
#include "gui/item_row_delegate.h"
#include "gui/items_model.h"
#include "gui/updating_entry.h"

namespace cartly {

ItemsTab::ItemsTab(ItemsModel* model, QWidget* parent) : QWidget(parent) {
  auto* itemsContent = new QVBoxLayout(this);
  title = new QLabel(this);
  title->setObjectName(QStringLiteral("listTitle"));
  title->setTextFormat(Qt::PlainText);
  QFont big = title->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.2);
  title->setFont(big);
  itemsContent->addWidget(title);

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
  addItem->setPlaceholderText(QStringLiteral("New shopping item"));
  addButton = new QToolButton(this);
  addButton->setObjectName(QStringLiteral("addButton"));
  addButton->setIcon(drawnAddIcon());  // the theme's comes once shown
  addButton->setToolTip(tr("Add the item"));
  addButton->setAccessibleName(tr("Add item"));
  addRow->addWidget(addItem, 1);
  addRow->addWidget(addButton);
  itemsContent->addLayout(addRow);

  items = new HintListView(this);
  items->setObjectName(QStringLiteral("items"));
  items->setModel(model);
  rows = new ItemRowDelegate(items);
  items->setItemDelegate(rows);
  items->setUniformItemSizes(true);
  items->setSelectionMode(QAbstractItemView::NoSelection);
  items->setEditTriggers(QAbstractItemView::NoEditTriggers);
  items->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  items->setMouseTracking(true);
  items->setContextMenuPolicy(Qt::ActionsContextMenu);
  items->setMouseContextMenu(false);  // a right click edits the row
  items->viewport()->setAttribute(Qt::WA_Hover);
  itemsContent->addWidget(items, 1);
}

}  // namespace cartly
