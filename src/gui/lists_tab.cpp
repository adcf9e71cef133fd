/*
 * Puts together the Lists tab: an entry and its add button on top, and below them a view that
 * takes its rows from the given model and its looks from a ListRowDelegate. The constructor only
 * creates and lays out; signals are left for the owner to connect through the public members, and
 * showHint sets the hint later.
 */
#include "gui/lists_tab.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/add_icon.h"
#include "gui/hint_list_view.h"
#include "gui/list_row_delegate.h"
#include "gui/lists_model.h"

namespace cartly {

ListsTab::ListsTab(ListsModel* model, QWidget* parent) : QWidget(parent) {
  auto* listsContent = new QVBoxLayout(this);
  auto* addListRow = new QHBoxLayout();
  addList = new QLineEdit(this);
  addList->setObjectName(QStringLiteral("addList"));
  addList->setPlaceholderText(tr("New shopping list name"));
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
  // The model stays the caller's; the view only refers to it.
  lists->setModel(model);
  rows = new ListRowDelegate(lists);
  lists->setItemDelegate(rows);
  // One measured row stands for all, as the delegate's size hint ignores the index.
  lists->setUniformItemSizes(true);
  lists->setSelectionMode(QAbstractItemView::NoSelection);
  lists->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lists->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Needed for the delegate's hover shading to follow a pointer with no button pressed.
  lists->setMouseTracking(true);
  lists->viewport()->setAttribute(Qt::WA_Hover);
  listsContent->addWidget(lists, 1);
}

void ListsTab::showHint(bool noLists, const QString& filter) {
  // The filter is named only when there are lists it could be hiding.
  if (noLists) {
    lists->setHint(
        tr("No lists yet.\nType a name above and press Enter to start one, or connect to "
           "your server on the Server tab."));
  } else {
    lists->setHint(tr("No list matches “%1”.").arg(filter));
  }
}

}  // namespace cartly
