/*
 * Builds the whole question in the constructor, one bullet per unsent item, and turns the closing
 * of the box into a single yes-or-no signal.
 */
#include "gui/gone_list_dialog.h"

#include <QPushButton>

namespace cartly {

GoneListDialog::GoneListDialog(const QString& listName, const QStringList& unsentItems,
                               QWidget* parent)
    : ModelessMessageBox(QMessageBox::Warning, tr("List deleted on the server"), QString(),
                         QMessageBox::NoButton, parent, "goneListDialog") {
  QStringList items;
  for (const QString& item : unsentItems) items << tr("• %1").arg(item);
  // Both values go in with one arg() call, so a list name that itself contains "%2" is not
  // replaced by the items.
  setText(tr("The list “%1” was deleted on the server, but these items added or changed here "
             "were never sent:\n%2\n\nRe-create the list with them, or let them go?")
              .arg(listName, items.join(QLatin1Char('\n'))));
  QPushButton* recreate = addButton(tr("Re-create the list"), QMessageBox::AcceptRole);
  recreate->setObjectName(QStringLiteral("recreateList"));
  QPushButton* letGo = addButton(tr("Let them go"), QMessageBox::DestructiveRole);
  letGo->setObjectName(QStringLiteral("letGo"));
  setDefaultButton(recreate);
  // Only the re-create button gives true; a box closed with no button clicked answers false, the
  // same as letting the items go.
  connect(this, &QMessageBox::finished, this,
          [this, recreate] { emit answered(clickedButton() == recreate); });
}

}  // namespace cartly
