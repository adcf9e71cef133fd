/*
 * Creates the Lists tab's widgets and lays them out: an entry with its add button over a view
 * bound to the given model and to a delegate of its own. No signal is connected here, so the
 * widgets do nothing together until the owner connects them through the public members.
 */
#include "gui/liststab.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/addicon.h"
#include "gui/hintlistview.h"
#include "gui/listrowdelegate.h"
#include "gui/listsmodel.h"

namespace cartly {

ListsTab::ListsTab(ListsModel* model, QWidget* parent) : QWidget(parent) {
  auto* listsContent = new QVBoxLayout(this);
  auto* addListRow = new QHBoxLayout();
  addList = new QLineEdit(this);
  addList->setObjectName(QStringLiteral("addList"));
  addList->setPlaceholderText(QStringLiteral("New shopping list name"));
  addListButton = new QToolButton(this);
  addListButton->setObjectName(QStringLiteral("addListButton"));
  addListButton->setIcon(drawnAddIcon());  // the theme's comes once shown
  addListButton->setToolTip(tr("Add the list"));
  addListButton->setAccessibleName(tr("Add list"));
  addListRow->addWidget(addList, 1);
  addListRow->addWidget(addListButton);
  listsContent->addLayout(addListRow);

  lists = new HintListView(this);
  lists->setObjectName(QStringLiteral("lists"));
  // The model is not owned by the view.
  lists->setModel(model);
  rows = new ListRowDelegate(lists);
  lists->setItemDelegate(rows);
  // Row heights are taken from one row, which spares measuring a long list.
  lists->setUniformItemSizes(true);
  lists->setSelectionMode(QAbstractItemView::NoSelection);
  lists->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lists->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Delivers pointer moves without a button held.
  lists->setMouseTracking(true);
  lists->viewport()->setAttribute(Qt::WA_Hover);
  listsContent->addWidget(lists, 1);
}

}  // namespace cartly
