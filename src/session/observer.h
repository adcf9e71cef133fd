// What the session tells the window about. Every call comes on the session's
// thread, after the state it reports has changed in the session, so an
// observer may read that state from inside the call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lists/lists.h"
#include "session/status.h"
#include "sync/client.h"
#include "sync/db.h"

namespace cartly {

// One row of the lists sidebar.
struct ListRow {
  // What chooseList takes: the list's listKey (lists/records.h).
  std::string key;
  std::string name;
  // Another list has the same name (a current Mealie server allows that): the
  // row tells them apart by the fields below.
  bool sharedName = false;
  size_t itemCount = 0;
  // When the server made the list, as it wrote it; empty for a list it has
  // not made yet, and for a 0.5 server's.
  std::string createdAt;
  // The items not ticked yet.
  size_t openCount = 0;
  // The texts of the first few of them, in item order: what a person
  // recognises a list by when its name is not enough.
  std::vector<std::string> firstItems{};
  // The list was made here and the server has not seen it yet.
  bool unsent = false;

  bool operator==(const ListRow&) const = default;
};

class ListSessionObserver {
 public:
  virtual ~ListSessionObserver() = default;

  // The lists to show, one row each, in the order listShownBefore gives.
  virtual void listsChanged(const std::vector<ListRow>& rows) = 0;
  // The list to show in the Items tab (its items in item order).
  virtual void shownListChanged(const List& list) = 0;
  // Item `row`, whose text is `text`, is being edited: the item entry holds
  // the text and Enter finishes the edit.
  virtual void editStarted(int row, const std::string& text) = 0;
  // Item `row` has a unit or food: the item editor opens for it (instead of
  // the item entry) and saves through ListSession::saveItemDetails(). Row -1:
  // a new item, added through ListSession::addDetailedItem() (or addItem()
  // for plain text).
  virtual void itemEditorRequested(int /*row*/, const Item& /*item*/) {}
  // The units, foods and labels the editor offers changed
  // (ListSession::catalog() holds them too).
  virtual void catalogChanged(const Catalog& /*catalog*/) {}
  // Back in add mode: the item entry is cleared and adds again.
  virtual void editLeft() = 0;
  // Show tab `tab` (ListSession::Tab); whatever had to be stored is stored.
  // An index outside the tabs shows nothing new.
  virtual void pageRequested(int tab) = 0;
  // The shown list was brought up to date with the server's while the user
  // may be looking at it: `changedRows` are the rows whose item is new or
  // changed, to mark for a moment; the item being edited is now row
  // `editRow` (the entry keeps what the user typed). The selection and the
  // scroll position should stay where they are. By default, shownListChanged.
  virtual void shownListUpdated(const List& list, const std::vector<int>& /*changedRows*/,
                                std::optional<int> /*editRow*/) {
    shownListChanged(list);
  }
  // The "Is online" mark is now `checked`.
  virtual void onlineMarkChanged(bool checked) = 0;
  // A Connect started (`busy`) or ended; one runs at a time.
  virtual void connectingChanged(bool busy) = 0;
  // "Delete completed" waits for the user's yes or no (ListSession::answerPurge).
  virtual void purgeConfirmationRequested() = 0;

  // The changes set aside are others than before: one was set aside, tried
  // again or discarded (ListSession::setAsideChanges() holds them too; their
  // count is also in the sync status).
  virtual void setAsideChanged(const std::vector<SetAsideChange>& /*changes*/) {}
  // The sync status changed (ListSession::syncStatus() holds it too).
  virtual void syncStatusChanged(const SyncStatus& /*status*/) {}
  // A failure of what the user just asked for (Connect, Sync now, a save):
  // show it as a dialog. Never sent for background synchronisations, and not
  // again until the window calls ListSession::userErrorClosed().
  virtual void userError(const UserError& /*error*/) {}
  // No sign-in is made without a password: none is remembered, or the server
  // refused the one given. The window shows the Server tab with the cursor
  // in the password field and why beside it, and waits for Connect.
  virtual void passwordNeeded(PasswordReason /*why*/) {}
  // The session stored `url` as the server address ("ServerUrl") in the
  // user's place: the address field shows it from now on.
  virtual void serverUrlChanged(const std::string& /*url*/) {}
  // A passing message: the window puts it into words.
  virtual void notice(const Notice& /*notice*/) {}
  // The server no longer holds list `listName`, and these saved items of it
  // were never sent. The window offers to re-create the list with them or let
  // them go, and answers with ListSession::recreateGoneList().
  virtual void goneListFound(const std::string& /*listName*/,
                             const std::vector<std::string>& /*unsentItems*/) {}
};

}  // namespace cartly
