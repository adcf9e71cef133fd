/*
 * Creates four shortcuts, each confined to a single widget, and wires the button that empties the
 * filter.
 */
#include "gui/window_keys.h"

#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

#include "gui/hint_list_view.h"
#include "gui/items_tab.h"
#include "gui/updating_entry.h"

namespace cartly {

namespace {

// Qt::WidgetShortcut answers only while `widget` itself has the focus, so the three Escape
// shortcuts coexist without ambiguity.
QShortcut* bind(Qt::Key key, QWidget* widget) {
  return new QShortcut(QKeySequence(key), widget, nullptr, nullptr, Qt::WidgetShortcut);
}

}  // namespace

WindowKeys::WindowKeys(QLineEdit* filter, ItemsTab* itemsTab)
    : clearFilter(bind(Qt::Key_Escape, filter)),
      leaveEntry(bind(Qt::Key_Escape, itemsTab->addItem)),
      intoRows(bind(Qt::Key_Down, itemsTab->addItem)),
      backToEntry(bind(Qt::Key_Escape, itemsTab->items)) {
  QObject::connect(itemsTab->showAllItems, &QToolButton::clicked, filter, &QLineEdit::clear);
}

}  // namespace cartly
