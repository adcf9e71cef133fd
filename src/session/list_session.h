// The window's behaviour without the window: the list names, the shown list,
// the item entry's mode, the online state and the actions that change them,
// Connect's steps and the store listener's work. The window builds widgets,
// turns their events into the calls below and shows what the observer is
// told; the tests drive the same calls without a toolkit.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"
#include "session/catalog_keeper.h"
#include "session/connector.h"
#include "session/executor.h"
#include "session/item_history.h"
#include "session/live_poll.h"
#include "session/observer.h"
#include "session/reachability_probe.h"
#include "session/set_aside.h"
#include "session/settings.h"
#include "session/shown_list.h"
#include "session/status.h"
#include "session/sync_status_keeper.h"
#include "sync/client.h"
#include "sync/db.h"
#include "sync/store.h"

namespace cartly {

// What the session builds its engine from.
struct SessionDeps {
  // Signs in (see SignInFn). Required.
  SignInFn signIn;
  // The client that answers every call with "not connected to a server".
  std::function<std::shared_ptr<Client>()> offlineClient;
  // The store loop's timer.
  std::chrono::nanoseconds flushInterval = std::chrono::seconds(30);
  // The catalog cache (the last units, foods and labels read from the
  // server): read once, when the item editor first opens; written after
  // each read from the server, off the session's thread. Unset: no cache.
  std::function<std::optional<Catalog>()> loadCatalog;
  std::function<void(const Catalog&)> saveCatalog;
  // The server's catalog is read again when the editor opens this long
  // after the last read.
  std::chrono::nanoseconds catalogMaxAge = std::chrono::minutes(5);
  // The store saves on its writer thread (StoreOptions::writeBehind).
  bool writeBehind = false;
  // The live poll's timer: runs `fn` on the session's thread once `delay`
  // has passed. Unset: no live poll.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> startTimer;
  // The live poll's pace while the server answers; failures double it, up
  // to the flush interval.
  std::chrono::milliseconds pollInterval = std::chrono::seconds(5);
  // A window hidden or minimised this long polls no more until it shows.
  std::chrono::milliseconds hiddenPollGrace = std::chrono::minutes(1);
  // While the server can't be reached, how often a cheap question
  // (Client::reachable) asks whether it is back; on the live poll's timer.
  std::chrono::milliseconds probeInterval = std::chrono::seconds(2);
  // The clock the hidden time is measured on.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// Lives on one thread, the session's (the window's UI thread): every method
// is called there and every observer call is made there. The store's
// listener, which the store calls on its own threads, is handed over through
// the executor's post(). `settings`, `executor` and `observer` must outlive
// the session.
class ListSession {
 public:
  // Tab indices, as stored in "SelectedTab".
  enum Tab { kServerTab = 0, kListsTab = 1, kItemsTab = 2 };
  ListSession(std::shared_ptr<Db> db, SessionSettings& settings, SessionExecutor& executor,
              ListSessionObserver& observer, SessionDeps deps);
  // Stops forwarding the store's listener; a call already posted or a Connect
  // step still running reaches nothing. The store keeps running as long as
  // running work holds it.
  ~ListSession();
  ListSession(const ListSession&) = delete;
  ListSession& operator=(const ListSession&) = delete;

  // The start-up: builds the store with the offline client and sets its
  // online flag from the settings, shows the stored list names, restores the
  // shown list when the start tab is not the Server tab, asks the observer
  // for the start tab, sets the "Is online" mark to the store's flag and
  // installs the store's listeners. Then, when "Online" is set, signs in off
  // the session's thread (a second time to restore a tab other than Server),
  // puts the client in place and asks for a first synchronisation; offline,
  // it asks at once. While the settings say the password is still on its
  // way, the sign-in waits for passwordArrived(). Logs what fails and goes
  // on. Called once, before any action.
  void start();
  // The password the settings were waiting for is in (or could not be
  // read): the start-up sign-in goes on. Does nothing otherwise.
  void passwordArrived();

  // --- state ---------------------------------------------------------------
  const std::shared_ptr<Db>& db() const { return db_; }
  // Null before start().
  const std::shared_ptr<Store>& store() const { return store_; }
  // The sidebar's rows, and the names they show in that order.
  const std::vector<ListRow>& rows() const { return rows_; }
  const std::vector<std::string>& names() const { return names_; }
  const List& shownList() const { return shown_.list(); }
  // The row being edited; none in add mode.
  std::optional<int> editingRow() const { return shown_.editingRow(); }
  bool onlineMark() const { return onlineMark_; }
  bool connecting() const { return connector_.connecting(); }
  // The start-up sign-in waits for the password or runs.
  bool signingIn() const { return connector_.signingIn(); }
  // The version of the server signed in to, once a synchronisation asked it;
  // empty before, and for a server that doesn't say.
  std::string serverVersion() const;
  // How that server writes an item's display (before v3 until it is known).
  DisplayRules displayRules() const { return displayRulesOf(serverVersion()); }
  // "Delete completed" asked and the answer has not come yet.
  bool awaitingPurgeAnswer() const { return shown_.awaitingPurgeAnswer(); }
  const SyncStatus& syncStatus() const { return status_.status(); }
  // Whether a list is shown that an item can go to: false before a list is
  // chosen and when the chosen list no longer exists. addItem does nothing
  // while this is false.
  bool canAddItem() const { return shown_.canAddItem(); }
  // The ticked items of the shown list: what "Delete completed" removes.
  int completedCount() const { return shown_.completedCount(); }
  // Whether undo() has an action on the shown list to take back, and redo()
  // one to do again.
  bool canUndo() const { return shown_.canUndo(); }
  bool canRedo() const { return shown_.canRedo(); }

  // --- Lists and Items -------------------------------------------------------
  // Shows the list of key `key` (ListRow::key); a key no list has chooses the
  // first list of that name, and none of either shows an empty list.
  void chooseList(const std::string& key);
  // Saves a new list named `text` trimmed, appends it to the rows, shows it
  // and asks for the Items page, where its first item goes; blank text does
  // nothing, and a list that can't be saved is not shown. A name the rows
  // already show is not added again: that list (the first of the name) is
  // selected and shown instead, with a notice() that says so, and the Items
  // page asked for likewise.
  void addList(const std::string& text);
  // Appends an item of `text` trimmed to the shown list and saves it; does
  // nothing while canAddItem() is false.
  void addItem(const std::string& text) { shown_.addItem(text); }
  // Enter in the item entry: finishes the edit in edit mode, adds otherwise.
  void submitItem(const std::string& text) { shown_.submitItem(text); }
  // The row actions below do nothing when `row` is no longer in the shown
  // list (it shrank since the row was drawn), except that finishEditing
  // always leaves edit mode first.
  void tick(int row, bool checked) { shown_.tick(row, checked); }
  void startEditing(int row) { shown_.startEditing(row); }
  void leaveEditMode() { shown_.leaveEditMode(); }
  void finishEditing(int row, const std::string& text) { shown_.finishEditing(row, text); }
  // The units, foods and labels the item editor offers: the last read from
  // the server, or the cached copy; empty before either.
  const Catalog& catalog() const { return catalog_.catalog(); }
  // Reads the catalog cache the first time, and the server's catalog off the
  // thread when online and the last read is older than catalogMaxAge (or was
  // from another client); a newer catalog comes by catalogChanged(). The
  // item editor and the item menu's store sections call it as they open.
  void refreshCatalog();
  // Gives `edit` to the item it names (at `row`, or wherever the list has
  // moved it since): changes only the fields it sets, writes the item's text
  // and title again from them and the catalog, and saves the list with undo.
  // An edit that changes nothing, or an item no longer shown, does nothing.
  void saveItemDetails(int row, const ItemEdit& edit) { shown_.saveItemDetails(row, edit); }
  // Whether the shown list can take a new item with a unit, food or label:
  // canAddItem() and the list is a current Mealie server's.
  bool canAddDetailedItem() const { return shown_.canAddDetailedItem(); }
  // Opens the item editor for a new item (itemEditorRequested with row -1
  // and an item without details); does nothing unless canAddDetailedItem().
  void startNewItem() { shown_.startNewItem(); }
  // Appends the item `edit` describes (its itemId unused; when the quantity
  // is unset, 1 for an item with a unit or food, 0 for a note, which every
  // version then shows as typed) to the shown list and saves it with undo.
  // Does nothing unless canAddDetailedItem(), or when it names no unit, food
  // or note.
  void addDetailedItem(const ItemEdit& edit) { shown_.addDetailedItem(edit); }
  // Asks for confirmation; answerPurge(true) then removes the ticked items
  // while "SelectedTab" is the Items tab. Does nothing while none is ticked.
  void deleteCompleted() { shown_.deleteCompleted(); }
  void answerPurge(bool confirmed);
  // Removes item `row` of the shown list and saves it.
  void deleteItem(int row) { shown_.deleteItem(row); }
  // Takes back the user's last action on the shown list (a tick, an edit, a
  // detail edit, an addition, a delete, "Delete completed") on the list as
  // it is now, by the rules of session/item_history.h, and saves it. Each
  // list keeps its own actions for the whole session, through
  // synchronisations and switching lists.
  void undo() { shown_.undo(); }
  // Does again what the last undo() of the shown list took back; a new
  // action of that list forgets what undo() put aside.
  void redo() { shown_.redo(); }
  // The user selected tab `index`.
  void tabSelected(int index);

  // --- online state ------------------------------------------------------------
  // "Work offline": inverts the stored "Online", the mark and the store's
  // flag. The mark (onlineMark) is true while synchronisation is on, the
  // menu's check the opposite.
  void flipOnline();
  // "Sync now": stores "Online" true, sets the mark and goes online. A
  // failure of the synchronisation it asks for is a userError().
  void syncNow();
  // Sets the store's flag and asks its loop for a synchronisation.
  void toggleOnline(bool online);
  // Signs in off the session's thread, puts the client in place, hands the
  // password to the settings to remember (only now that the server took
  // it), stores "Online" true and goes online, synchronises off the thread
  // and moves to the Lists tab. A failed sign-in or synchronisation is a
  // userError() and the status's lastError. One at a time: a call while one
  // runs does nothing.
  void connect(const std::string& url, const std::string& user, const std::string& password);
  // Ends the running Connect now: the client, the online state and the
  // settings are as they were before it, its late results are dropped, and a
  // notice() says so (Notice::Kind::kConnectCancelled). Does nothing while
  // none runs.
  void cancelConnect();
  // Connects to the address a kNoScheme error offered (UserError::
  // suggestedUrl), with the user name and password of the Connect it
  // stopped; does nothing when none is offered or a Connect runs.
  void connectSuggested() { connector_.connectSuggested(); }

  // The window closed the dialog of the last userError(); the next one may
  // be shown.
  void userErrorClosed();
  // The answer to goneListFound(name): re-create the list with the items it
  // had here (its unsent ones among them), or let them go.
  void recreateGoneList(const std::string& name, bool recreate);

  // --- changes set aside ---------------------------------------------------------
  // The queued changes the database set aside, as last read: at the start,
  // after every synchronisation, and after tryAgain and discard.
  const std::vector<SetAsideChange>& setAsideChanges() const { return setAside_.changes(); }
  // Puts the kept copies of the change `id` back and queues it again, then
  // asks for a synchronisation; a failure (a change kept without its
  // lists, say) is a userError(). The database work runs off this thread,
  // after any answer still running; the changes and the status follow
  // when it is done.
  void tryAgain(const std::string& id);
  // Forgets the change `id` and what it kept; a failure is a userError().
  // Off this thread likewise.
  void discard(const std::string& id);
  // An answer to a change set aside is on its way.
  bool setAsideBusy() const { return setAside_.busy(); }

  // --- live updates ----------------------------------------------------------------
  // While on (the default), online, signed in to a server whose list stamps
  // follow their items, and after a first synchronisation: every
  // pollInterval, a light look at the server (Store::poll, off this thread),
  // whose lists that moved replace what is shown without disturbing the
  // user (the selection, an edit in progress and undo stay; the window is
  // told the rows that changed). Unsent changes make it ask for a
  // synchronisation at once. A failed poll waits twice as long as the last,
  // up to the flush interval. A success counts as "synced".
  void setLivePoll(bool on);
  bool livePoll() const { return poll_.on(); }
  // The window was shown (true), or hidden or minimised: hidden longer than
  // hiddenPollGrace, nothing is polled until it shows again, and then at once.
  void windowVisible(bool visible);
  // A poll is waiting for its timer or running.
  bool pollPending() const { return poll_.pending(); }
  // While the server can't be reached (and the user wants it), a cheap
  // question every probeInterval; the first answer asks for a
  // synchronisation. Waits for its timer or runs.
  bool probePending() const { return probe_.pending(); }

  // The store's report of a synchronisation: its outcome for the status,
  // and only the lists it changed or removed for the rows and the shown
  // list (which keeps its selection, an edit in progress and undo, as after
  // a poll). Reads nothing from the disk; runs on the session's thread.
  void syncReported(const SyncReport& report);
  // The same for a synchronisation that no report tells of: the outcome,
  // then every list read from the store again and the selected one shown.
  void storeListener(const Status& result);
  // The store's report of a list that vanished from the server with unsent
  // changes; runs on the session's thread.
  void goneList(const List& lastCopy, const std::vector<Item>& unsent);

 private:
  struct ListenerBridge;

  void setOnlineMark(bool on);
  void restoreLastState(bool restoreSelection);
  void installListener();
  // The list of key `keyOrName`, or else the first list (in the rows'
  // order) named so; null for neither.
  static const List* findList(const std::map<std::string, List>& lists,
                              const std::string& keyOrName);
  // Reads every list from the store into lists_.
  const std::map<std::string, List>& readLists();
  // Puts the shown list, as it is now, among lists_.
  void keepShown();
  // Reads the lists into the rows (without telling the observer): at the
  // start only.
  void rebuildNames();
  void setRows(const std::map<std::string, List>& lists);
  void appendRow(const List& list);
  // The row of `list`, without the sharedName mark (which needs the others).
  static ListRow rowOf(const List& list);
  void tellRows();
  void showPage(Tab tab);
  // Shows `list` on the Items page.
  void showList(List list);
  // Queues the shown list, `list` (in item order: each action puts what it
  // changed in its place), for the writer and shows it; a failure is a
  // userError.
  void saveShown(const List& list);
  // Whether the lists are a current server's (they carry details): a list
  // added here then gets its marker before the store saves it.
  bool holdsCurrentServerLists() const;
  // A save that the store's writer finished; runs on the session's thread.
  void saveLanded(const SaveReport& report);
  // Sets the status from what the session and the store know now (see
  // SyncStatusKeeper::update). Reads nothing from the disk.
  void updateStatus();
  // The session's side of whether the live poll may send now (see
  // setLivePoll): online, signed in, synchronised once.
  bool mayPoll() const;
  // Whether the server is out of reach and the user wants it: online, signed
  // in, and the status offline for want of an answer.
  bool mayProbe() const;
  // A poll failed, or brought `outcome` (LivePoll::Hooks).
  void pollFailed(const Error& error);
  void pollBrought(PollOutcome& outcome);
  // Shows what a poll put in place: the rows, and the shown list when it
  // moved, keeping the edit and the undo history. Takes the lists from
  // `outcome`.
  void applyPolled(PollOutcome& outcome);
  // The outcome of a synchronisation for the status and the dialog; true
  // when it succeeded and is not dropped.
  bool syncEnded(const Status& result);
  // Shows `lists` as the rows, and the selected list from them.
  void showStoredLists(const std::map<std::string, List>& lists);
  // Takes the lists a report brought into lists_, the rows and the shown
  // list, unless the store says the window must keep what it shows.
  void applyReport(const SyncReport& report);
  // `fn` wrapped to do nothing once the session is gone.
  std::function<void()> whileAlive(std::function<void()> fn) const;

  std::shared_ptr<Db> db_;
  SessionSettings& settings_;
  SessionExecutor& executor_;
  ListSessionObserver& observer_;
  SessionDeps deps_;

  std::shared_ptr<Store> store_;
  std::shared_ptr<ListenerBridge> bridge_;
  // Expires with the session; work that comes back checks it first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  std::vector<ListRow> rows_;       // the Lists tab's rows
  std::vector<std::string> names_;  // their names
  // Every list by key: read from the store at the start, then as each
  // synchronisation's report and each poll brought it (or saved here
  // since); the shown one as it was when shown (shown_ is the truth for
  // it). Choosing a list reads it from here, not from the disk.
  std::map<std::string, List> lists_;
  // The Items tab's list, its edit and its history.
  ShownList shown_;
  bool onlineMark_ = false;  // the "Is online" mark
  SyncStatusKeeper status_;
  // The failure last written to the log by a background synchronisation.
  std::string lastLogged_;
  // Signs in: at the start and on Connect; holds the client in place.
  Connector connector_;
  // Lists gone from the server with unsent items, by name, as last saved here
  // (of two gone lists of one name, the one reported last).
  std::map<std::string, List> goneLists_;
  // The changes set aside.
  SetAsideChanges setAside_;
  // Lists added here whose first save the writer has not stored yet, by
  // name: a failure of it is the new list's.
  std::set<std::string> newListsSaving_;
  CatalogKeeper catalog_;

  LivePoll poll_;
  ReachabilityProbe probe_;
};

}  // namespace cartly
