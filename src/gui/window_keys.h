// The window's keys that are not menu actions, each bound to the one widget
// it works in: Escape in the filter, Escape and Down in the item entry,
// Escape in the item rows. The shortcuts are children of their widgets; the
// window connects what they do. The one link between the filter and the
// Items tab is made here too: the tab's "Show all" clears the filter. UI
// thread.
#pragma once

class QLineEdit;
class QShortcut;

namespace cartly {

class ItemsTab;

struct WindowKeys {
  WindowKeys(QLineEdit* filter, ItemsTab* itemsTab);

  QShortcut* clearFilter = nullptr;  // Escape in the filter
  QShortcut* leaveEntry = nullptr;   // Escape in the item entry
  QShortcut* intoRows = nullptr;     // Down in the item entry
  QShortcut* backToEntry = nullptr;  // Escape in the item rows
};

}  // namespace cartly
