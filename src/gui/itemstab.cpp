/*
 * Builds the Items tab's widgets once, in the constructor: an entry and its add button above a
 * view that reads rows from the model passed in. Nothing is connected here; the public members let
 * the owner do that.
 */
#include "gui/itemstab.h"

#include <QHBoxLayout>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/addicon.h"
#include "gui/itemrowdelegate.h"
#include "gui/itemsmodel.h"
#include "gui/updatingentry.h"

namespace cartly {

ItemsTab::ItemsTab(ItemsModel* model, QWidget* parent) : QWidget(parent) {
  auto* itemsContent = new QVBoxLayout(this);
  auto* addRow = new QHBoxLayout();
  addItem = new UpdatingEntry(this);
  addItem->setObjectName(QStringLiteral("addItem"));
  addItem->setPlaceholderText(QStringLiteral("New shopping item"));
  addButton = new QToolButton(this);
  addButton->setObjectName(QStringLiteral("addButton"));
  addButton->setIcon(addIcon());
  addButton->setToolTip(tr("Add the item"));
  addButton->setAccessibleName(tr("Add item"));
  addRow->addWidget(addItem, 1);
  addRow->addWidget(addButton);
  itemsContent->addLayout(addRow);

  items = new QListView(this);
  items->setObjectName(QStringLiteral("items"));
  // The view doesn't take ownership of the model.
  items->setModel(model);
  rows = new ItemRowDelegate(items);
  items->setItemDelegate(rows);
  // Lets the view take one row's height for every row instead of measuring each.
  items->setUniformItemSizes(true);
  items->setSelectionMode(QAbstractItemView::NoSelection);
  items->setEditTriggers(QAbstractItemView::NoEditTriggers);
  items->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Without tracking, move events come only while a button is held.
  items->setMouseTracking(true);
  items->viewport()->setAttribute(Qt::WA_Hover);
  itemsContent->addWidget(items, 1);
}

}  // namespace cartly
