/*
 * Builds the lists sidebar once, in the constructor: an entry and its add button above a view that
 * joins the model's rows to the delegate that paints them. Nothing is connected here; the owner
 * wires up the public members. Afterwards only the hint changes, through showHint.
 */
#include "gui/lists_pane.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/add_icon.h"
#include "gui/hint_list_view.h"
#include "gui/list_row_delegate.h"
#include "gui/lists_model.h"

namespace cartly {

ListsPane::ListsPane(ListsModel* model, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("listsPane"));
  setMinimumWidth(180);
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
  // The view doesn't take ownership of the model.
  lists->setModel(model);
  rows = new ListRowDelegate(lists);
  lists->setItemDelegate(rows);
  // Lets the view use one row's height for every row, which fits because the delegate's size hint
  // doesn't depend on the index.
  lists->setUniformItemSizes(true);
  lists->setSelectionMode(QAbstractItemView::NoSelection);
  lists->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lists->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Move events otherwise arrive only with a button held, and the delegate's hover shading follows
  // the pointer.
  lists->setMouseTracking(true);
  lists->viewport()->setAttribute(Qt::WA_Hover);
  listsContent->addWidget(lists, 1);
}

void ListsPane::showHint(bool noLists, const QString& filter) {
  // Having no lists wins over the filter, since clearing the filter would bring nothing back.
  if (noLists) {
    lists->setHint(
        tr("No lists yet.\nType a name above and press Enter to start one, or sign in to "
           "your server in Cartly ▸ Server settings…"));
  } else {
    lists->setHint(tr("No list matches “%1”.").arg(filter));
  }
}

}  // namespace cartly
