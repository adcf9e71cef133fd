// The session's part for the Items page: the list shown, the row being
// edited, and each list's history of the user's actions for undo and redo.
// Every action changes the shown list here at once and hands it to the
// session's `save`, which queues it for the store's writer; nothing here
// reads or writes the disk. Lives on the session's thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "lists/lists.h"
#include "session/item_history.h"
#include "session/item_text.h"
#include "session/observer.h"
#include "sync/client.h"

namespace cartly {

// What the item editor changed of an item: only the fields set, each to its
// new value (an empty id: none).
struct ItemEdit {
  std::string itemId{};  // ItemDetails::id of the item edited
  std::optional<double> quantity{};
  std::optional<std::string> unitId{}, foodId{}, labelId{}, note{};
};

class ShownList {
 public:
  struct Hooks {
    // Saves the list as it is now and tells the window (shownListChanged).
    std::function<void(const List&)> save;
    // The units, foods and labels the item editor offers.
    std::function<const Catalog&()> catalog;
    // The item editor is about to open: its catalog may be read again.
    std::function<void()> refreshCatalog;
    // How the server signed in to writes an item's display.
    std::function<DisplayRules()> displayRules;
  };

  ShownList(ListSessionObserver& observer, Hooks hooks);

  const List& list() const { return list_; }
  // Shows `list` in place of the one shown; the window is not told (the
  // caller tells it when it is done), and the edit row stays.
  void show(List list) { list_ = std::move(list); }
  // The shown list brought up to date with `next`, its new copy from the
  // server: the edit follows its item (or ends when the item went), undo
  // stays, and the window is told the rows that changed (shownListUpdated).
  void moved(List next);

  std::optional<int> editingRow() const { return editRow_; }
  // See ListSession::canAddItem, canAddDetailedItem, completedCount,
  // canUndo and canRedo.
  bool canAddItem() const { return !list_.name.empty(); }
  bool canAddDetailedItem() const { return canAddItem() && list_.details.has_value(); }
  int completedCount() const;
  bool canUndo() const;
  bool canRedo() const;
  bool awaitingPurgeAnswer() const { return awaitingPurgeAnswer_; }

  // The actions of ListSession of the same names.
  void addItem(const std::string& text);
  void submitItem(const std::string& text);
  void tick(int row, bool checked);
  void startEditing(int row);
  void leaveEditMode();
  void finishEditing(int row, const std::string& text);
  void deleteItem(int row);
  void startNewItem();
  void addDetailedItem(const ItemEdit& edit);
  void saveItemDetails(int row, const ItemEdit& edit);
  void deleteCompleted();
  // `onItemsPage`: the Items page is the one selected, the only one where
  // the answer removes anything.
  void answerPurge(bool confirmed, bool onItemsPage);
  void undo() { replay(true); }
  void redo() { replay(false); }

 private:
  // The shown list's actions.
  ItemHistory& history() { return history_[listKey(list_)]; }
  void record(ItemChanges changes) { history().record(std::move(changes)); }
  // undo() (or redo(), for false).
  void replay(bool undo);
  void save() { hooks_.save(list_); }

  ListSessionObserver& observer_;
  Hooks hooks_;
  List list_ = newList("");
  std::optional<int> editRow_;  // the row being edited; none in add mode
  bool awaitingPurgeAnswer_ = false;
  // The user's actions, by list key, for the whole session.
  std::map<std::string, ItemHistory> history_;
};

}  // namespace cartly
