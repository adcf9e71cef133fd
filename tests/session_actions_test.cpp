// The Lists and Items actions of the session against a store over the
// in-memory database: adding and choosing lists, adding, ticking, editing and
// purging items, the rows that vanished meanwhile, failed saves and the
// store listener's rebuild.
#include "session/trim.h"
#include "session_support.h"

namespace cartly::testing {
namespace {

TEST(TrimSpaceTest, RemovesTheToolkitsWhiteSpaceAtBothEnds) {
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  2 cups  flour \t", "2 cups  flour"},
      {"\u00a0\u1680\u2000\u200a\u202f\u205f\u3000milk\u2028\u2029\u0085", "milk"},
      {"\u200bmilk\u180e", "\u200bmilk\u180e"},  // zero-width and Mongolian: no spaces
      {"\xc0\xa0milk\xe0\x80\xa0", "\xc0\xa0milk\xe0\x80\xa0"},  // overlong blanks
      {"milk\xff ", "milk\xff"},
      {" \xe3\x80", "\xe3\x80"},  // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimSpace(c.text), c.trimmed) << ::testing::PrintToString(c.text);
  }
}

class SessionActionsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The store stays offline here; a synchronisation only runs when a test
    // calls the listener itself.
    deps_.offlineClient = [this] { return server_; };
    s_ = &start();
    observer_.events.clear();
  }

  // Stores `list` as the server's copy and shows it, as after a sync.
  void show(const List& list) {
    putLists(*db_, {list});
    s_->chooseList(list.name);
  }
  List stored(const std::string& name) { return s_->store()->lists().at(name); }
  // The observer saw what the session holds.
  void expectShownInSync() {
    EXPECT_EQ(observer_.shown, s_->shownList());
    EXPECT_EQ(observer_.names, s_->names());
  }

  ListSession* s_ = nullptr;
};

TEST_F(SessionActionsTest, AddListTrimsSkipsBlanksAndAppendsARow) {
  struct Case {
    const char* typed;
    std::vector<std::string> rows;
  } cases[] = {
      {"   ", {}},
      {"  Groceries \t", {"Groceries"}},
      {"", {"Groceries"}},
      {"\u00a0\u3000Hardware\u2003\n", {"Groceries", "Hardware"}},
      {"\u2028\u0085", {"Groceries", "Hardware"}},
      {"Caf\u00e9 \u00e9", {"Groceries", "Hardware", "Caf\u00e9 \u00e9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    s_->addList(c.typed);
    EXPECT_EQ(s_->names(), c.rows);
    EXPECT_EQ(observer_.names, c.rows);
  }
  EXPECT_EQ(db_->queued, 3);
  EXPECT_EQ(stored("Groceries"), newList("Groceries"));
  EXPECT_EQ(stored("Hardware"), newList("Hardware"));
  // Each new list was shown in turn, the Items page asked for each time.
  EXPECT_EQ(observer_.pages, (std::vector<int>{ListSession::kServerTab, ListSession::kItemsTab,
                                               ListSession::kItemsTab, ListSession::kItemsTab}));
  EXPECT_EQ(s_->shownList(), stored("Caf\u00e9 \u00e9"));
  EXPECT_EQ(settings_.selectedValue, "Caf\u00e9 \u00e9");
}

TEST_F(SessionActionsTest, ANewListIsShownSoWhatIsTypedNextIsItsItem) {
  putLists(*db_, {makeList("Party", {"cake"}, 3)});
  s_->storeListener({});
  s_->chooseList("Party");
  s_->tick(0, true);
  observer_.events.clear();

  s_->addList("Groceries");
  // Stored before it is shown, shown before the page turns.
  EXPECT_EQ(observer_.events, (std::vector<std::string>{"names", "shown", "page 2"}));
  EXPECT_EQ(settings_.selectedValue, "Groceries");
  EXPECT_EQ(settings_.tabValue, ListSession::kItemsTab);
  EXPECT_TRUE(s_->canAddItem());
  // The undo of the list shown before does not reach the new one.
  EXPECT_FALSE(s_->canUndo());

  s_->addItem("Local item 1");
  EXPECT_EQ(s_->names(), (std::vector<std::string>{"Party", "Groceries"}));
  EXPECT_EQ(texts(stored("Groceries")), std::vector<std::string>{"Local item 1"});
  expectShownInSync();
}

TEST_F(SessionActionsTest, AddingANameThatExistsSelectsThatListInstead) {
  // The server's Party with its items, and one the user added offline.
  putLists(*db_, {makeList("Party", {"cake", "candles", "+balloons"}, 3)});
  s_->storeListener({});
  s_->addList("Picnic");
  const int queued = db_->queued;

  struct Case {
    const char* typed;
    std::vector<std::string> shown;
  } cases[] = {
      {" Party ", {"cake", "candles", "+balloons"}},
      {"Picnic", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    observer_.events.clear();
    s_->addList(c.typed);
    EXPECT_EQ(s_->names(), (std::vector<std::string>{"Party", "Picnic"}));
    EXPECT_EQ(texts(s_->shownList()), c.shown);
    EXPECT_EQ(settings_.selectedValue, s_->shownList().name);
    const std::string notice = s_->shownList().name + " exists";
    EXPECT_EQ(observer_.events, (std::vector<std::string>{"shown", "notice " + notice, "page 2"}));
  }
  // Nothing saved: the stored Party keeps its items.
  EXPECT_EQ(db_->queued, queued);
  EXPECT_EQ(texts(stored("Party")), (std::vector<std::string>{"cake", "candles", "+balloons"}));
  EXPECT_TRUE(s_->canAddItem());
  // Typed again while it is shown: only the notice.
  observer_.events.clear();
  s_->addList("Picnic");
  EXPECT_EQ(observer_.events, (std::vector<std::string>{"notice Picnic exists", "page 2"}));
}

TEST_F(SessionActionsTest, ChooseListShowsTheStoresCopyOrAnEmptyList) {
  show(makeList("Groceries", {"milk", "+eggs"}, 4));
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"milk", "+eggs"}));
  expectShownInSync();
  EXPECT_EQ(settings_.selectedValue, "Groceries");
  EXPECT_EQ(settings_.tabValue, ListSession::kItemsTab);
  // Stored first, then shown.
  EXPECT_EQ(settings_.writes, (std::vector<std::string>{"SelectedList", "SelectedTab"}));
  EXPECT_EQ(observer_.events, (std::vector<std::string>{"shown", "page 2"}));

  s_->chooseList("Nowhere");
  List empty;
  empty.id = 0;
  EXPECT_EQ(s_->shownList(), empty);
  expectShownInSync();
}

TEST_F(SessionActionsTest, AddItemNeedsAChosenList) {
  putLists(*db_, {makeList("Groceries", {}, 4)});
  // Before any list is chosen, and with a chosen list the store no longer
  // holds: the item would go to a list no server takes.
  for (const char* chosen : {"", "Nowhere"}) {
    SCOPED_TRACE(chosen);
    if (*chosen) s_->chooseList(chosen);
    EXPECT_FALSE(s_->canAddItem());
    const int shownCalls = observer_.shownCalls;
    s_->addItem("2 cups flour");
    s_->submitItem("bread");
    EXPECT_EQ(db_->queued, 0);
    EXPECT_EQ(observer_.shownCalls, shownCalls);
    EXPECT_TRUE(s_->shownList().items.empty());
  }
  s_->chooseList("Groceries");
  EXPECT_TRUE(s_->canAddItem());
  s_->addItem("  2 cups flour ");
  const Item flour{.title = "", .text = "2 cups flour", .quantity = 1, .checked = false};
  EXPECT_EQ(stored("Groceries").items, std::vector<Item>{flour});
  expectShownInSync();
}

TEST_F(SessionActionsTest, AddItemSortsSavesAndIgnoresBlanks) {
  show(makeList("Groceries", {"milk", "+apples"}, 4));
  s_->submitItem("1 can beans");  // Enter in add mode adds
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"1 can beans", "milk", "+apples"}));
  EXPECT_EQ(stored("Groceries"), s_->shownList());
  expectShownInSync();

  const int before = db_->queued;
  const int shownBefore = observer_.shownCalls;
  s_->addItem(" \t ");
  EXPECT_EQ(db_->queued, before);
  EXPECT_EQ(observer_.shownCalls, shownBefore);
}

TEST_F(SessionActionsTest, TickMovesTheItemAfterTheOpenOnesAndSaves) {
  show(makeList("Groceries", {"apples", "bread", "milk"}, 4));
  s_->tick(0, true);
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"bread", "milk", "+apples"}));
  EXPECT_EQ(stored("Groceries"), s_->shownList());
  expectShownInSync();
  s_->tick(2, false);
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"apples", "bread", "milk"}));
  EXPECT_EQ(db_->queued, 2);
}

TEST_F(SessionActionsTest, EditKeepsTextUntrimmedAndSkipsSameOrEmpty) {
  show(makeList("Groceries", {"bread", "milk"}, 4));
  struct Case {
    const char* name;
    int row;
    const char* text;
    std::vector<std::string> items;
    bool saved;
  } cases[] = {
      {"same text", 1, "milk", {"bread", "milk"}, false},
      {"empty text keeps the item", 1, "", {"bread", "milk"}, false},
      {"new text, untrimmed, re-sorted", 1, " apples ", {" apples ", "bread"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = db_->queued;
    s_->startEditing(c.row);
    EXPECT_EQ(s_->editingRow(), c.row);
    EXPECT_EQ(observer_.entry, s_->shownList().items[c.row].text);
    s_->submitItem(c.text);
    EXPECT_EQ(texts(s_->shownList()), c.items);
    EXPECT_EQ(db_->queued - before, c.saved ? 1 : 0);
    // Back in add mode.
    EXPECT_FALSE(s_->editingRow());
    EXPECT_EQ(observer_.events.back(), c.saved ? "shown" : "add mode");
  }
  expectShownInSync();
  // Enter adds again.
  s_->submitItem("cheese");
  EXPECT_EQ(s_->shownList().items.size(), 3u);
}

TEST_F(SessionActionsTest, EditingMovesBetweenRowsAndLeavesOnRequest) {
  show(makeList("Groceries", {"bread", "milk"}, 4));
  observer_.events.clear();
  s_->startEditing(1);
  s_->startEditing(0);  // another row while editing
  EXPECT_EQ(s_->editingRow(), 0);
  s_->leaveEditMode();  // the item entry lost the focus
  EXPECT_FALSE(s_->editingRow());
  s_->leaveEditMode();  // and again, in add mode: the entry is cleared all the same
  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"edit 1 milk", "edit 0 bread", "add mode", "add mode"}));
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"bread", "milk"}));
  EXPECT_EQ(db_->queued, 0);
}

TEST_F(SessionActionsTest, VanishedRowChangesNothing) {
  show(makeList("Groceries", {"bread", "milk", "+tea"}, 4));
  s_->startEditing(2);
  ASSERT_EQ(s_->editingRow(), 2);
  // A refresh from the store shortens the list meanwhile.
  putLists(*db_, {makeList("Groceries", {"bread"}, 4)});
  s_->storeListener({});
  const List shown = s_->shownList();
  ASSERT_EQ(shown.items.size(), 1u);
  const int before = db_->queued;
  observer_.events.clear();

  s_->tick(2, false);
  EXPECT_EQ(s_->shownList(), shown);
  s_->submitItem("green tea");  // finishes the edit of row 2
  EXPECT_EQ(s_->shownList(), shown);
  EXPECT_FALSE(s_->editingRow());  // edit mode left all the same
  s_->startEditing(5);
  s_->startEditing(-1);
  EXPECT_FALSE(s_->editingRow());
  EXPECT_EQ(db_->queued, before);
  EXPECT_EQ(observer_.events, std::vector<std::string>{"add mode"});
}

TEST_F(SessionActionsTest, DeleteCompletedAsksThenPurgesOnlyOnTheItemsTab) {
  show(makeList("Groceries", {"bread", "+milk", "+tea"}, 4));
  s_->deleteCompleted();
  EXPECT_EQ(observer_.confirmations, 1);
  EXPECT_TRUE(s_->awaitingPurgeAnswer());
  s_->answerPurge(false);
  EXPECT_FALSE(s_->awaitingPurgeAnswer());
  EXPECT_EQ(s_->shownList().items.size(), 3u);

  for (int tab : {0, 1}) {
    settings_.tabValue = tab;
    s_->deleteCompleted();
    s_->answerPurge(true);
    EXPECT_EQ(s_->shownList().items.size(), 3u) << "tab " << tab;
  }
  settings_.tabValue = ListSession::kItemsTab;
  settings_.failing["SelectedTab"] = "settings file is malformed";
  s_->deleteCompleted();
  s_->answerPurge(true);
  EXPECT_EQ(s_->shownList().items.size(), 3u) << "unreadable tab";
  settings_.failing.clear();

  // An answer nobody asked for changes nothing.
  s_->answerPurge(true);
  EXPECT_EQ(s_->shownList().items.size(), 3u);

  const int before = db_->queued;
  s_->deleteCompleted();
  s_->answerPurge(true);
  EXPECT_EQ(texts(s_->shownList()), std::vector<std::string>{"bread"});
  EXPECT_EQ(stored("Groceries"), s_->shownList());
  EXPECT_EQ(db_->queued, before + 1);
  expectShownInSync();

  // Nothing ticked: nothing saved.
  s_->deleteCompleted();
  s_->answerPurge(true);
  EXPECT_EQ(db_->queued, before + 1);
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
}

TEST_F(SessionActionsTest, UndoTakesBackEachChangeInTurn) {
  show(makeList("Groceries", {"apples", "bread", "milk", "+tea"}, 4));
  settings_.tabValue = ListSession::kItemsTab;
  EXPECT_FALSE(s_->canUndo());
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> after;
    int completed;
  } steps[] = {
      {"tick", [&] { s_->tick(0, true); }, {"bread", "milk", "+apples", "+tea"}, 2},
      {"delete", [&] { s_->deleteItem(1); }, {"bread", "+apples", "+tea"}, 2},
      {"edit",
       [&] {
         s_->startEditing(0);
         s_->submitItem("rye bread");
       },
       {"rye bread", "+apples", "+tea"},
       2},
      {"delete completed",
       [&] {
         s_->deleteCompleted();
         s_->answerPurge(true);
       },
       {"rye bread"},
       0},
  };
  std::vector<std::vector<std::string>> before;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    before.push_back(texts(s_->shownList()));
    step.act();
    EXPECT_EQ(texts(s_->shownList()), step.after);
    EXPECT_EQ(s_->completedCount(), step.completed);
    EXPECT_TRUE(s_->canUndo());
  }
  // Each undo restores and saves the list as it was before the step.
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    const int queued = db_->queued;
    s_->undo();
    EXPECT_EQ(texts(s_->shownList()), *it);
    EXPECT_EQ(stored("Groceries"), s_->shownList());
    EXPECT_EQ(db_->queued, queued + 1);
    expectShownInSync();
  }
  EXPECT_FALSE(s_->canUndo());
  s_->undo();  // nothing left: nothing saved
  EXPECT_EQ(texts(s_->shownList()), before.front());

  // A synchronisation keeps them (session_undo_test.cpp has the rest).
  s_->tick(0, true);
  s_->storeListener({});
  EXPECT_TRUE(s_->canUndo());
}

TEST_F(SessionActionsTest, DeleteItemAndDeleteCompletedNeedSomethingToDelete) {
  show(makeList("Groceries", {"bread", "milk"}, 4));
  settings_.tabValue = ListSession::kItemsTab;
  for (int row : {-1, 2}) s_->deleteItem(row);
  EXPECT_EQ(s_->completedCount(), 0);
  s_->deleteCompleted();  // nothing ticked: not even asked
  EXPECT_EQ(observer_.confirmations, 0);
  EXPECT_FALSE(s_->awaitingPurgeAnswer());
  EXPECT_EQ(db_->queued, 0);
  s_->deleteItem(0);
  EXPECT_EQ(texts(s_->shownList()), std::vector<std::string>{"milk"});
  EXPECT_EQ(stored("Groceries"), s_->shownList());
}

TEST_F(SessionActionsTest, FailedSavesReportTheErrorAndKeepTheChange) {
  show(makeList("Groceries", {"bread", "milk", "+tea"}, 4));
  db_->failQueue = true;
  settings_.tabValue = ListSession::kItemsTab;
  const UserError item{.cause = ErrorCause::kLocal,
                       .failure = Failure::kSaveChange,
                       .listName = "Groceries",
                       .details = "disk full"};
  struct Case {
    const char* name;
    std::function<void()> act;
    UserError error;
    std::vector<std::string> items;
  } cases[] = {
      {"tick", [&] { s_->tick(0, true); }, item, {"milk", "+bread", "+tea"}},
      {"add an item", [&] { s_->addItem("cheese"); }, item, {"cheese", "milk", "+bread", "+tea"}},
      {"add a list",
       [&] { s_->addList("Hardware"); },
       {.cause = ErrorCause::kLocal,
        .failure = Failure::kSaveNewList,
        .listName = "Hardware",
        .details = "disk full"},
       {"cheese", "milk", "+bread", "+tea"}},
      {"edit",
       [&] {
         s_->startEditing(0);
         s_->submitItem("brie");
       },
       item,
       {"brie", "milk", "+bread", "+tea"}},
      {"delete an item", [&] { s_->deleteItem(1); }, item, {"brie", "+bread", "+tea"}},
      {"delete completed",
       [&] {
         s_->deleteCompleted();
         s_->answerPurge(true);
       },
       item,
       {"brie"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer_.userErrors.clear();
    c.act();
    ASSERT_EQ(observer_.userErrors.size(), 1u);
    EXPECT_EQ(observer_.userErrors[0], c.error);
    EXPECT_EQ(logs().back(), "disk full");
    EXPECT_EQ(texts(s_->shownList()), c.items);
    expectShownInSync();
    // A second failure while the dialog is open is only logged.
    s_->tick(0, s_->shownList().items[0].checked);
    EXPECT_EQ(observer_.userErrors.size(), 1u);
    s_->userErrorClosed();
  }
  EXPECT_EQ(s_->names().back(), "Hardware");
}

TEST_F(SessionActionsTest, ListenerRebuildsFromTheStore) {
  show(makeList("Groceries", {"milk"}, 4));
  struct Case {
    const char* name;
    std::vector<List> cache;
    std::vector<std::string> names;
    List shown;
  } cases[] = {
      {"the shown list changed",
       {makeList("Hardware", {}, 5), makeList("Groceries", {"eggs"}, 4)},
       {"Groceries", "Hardware"},
       makeList("Groceries", {"eggs"}, 4)},
      {"the shown list is gone",
       {makeList("Hardware", {}, 5)},
       {"Hardware"},
       [] {
         List l;
         l.id = 0;
         return l;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    putLists(*db_, c.cache);
    s_->storeListener({});
    EXPECT_EQ(s_->names(), c.names);
    EXPECT_EQ(s_->shownList().name, c.shown.name);
    EXPECT_EQ(texts(s_->shownList()), texts(c.shown));
    EXPECT_EQ(s_->shownList().id, c.shown.id);
    expectShownInSync();
  }

  // With nothing selected the shown list stays as it is, even where the
  // store's copy changed.
  s_->chooseList("Hardware");
  settings_.selectedValue = "";
  putLists(*db_, {makeList("Hardware", {"nails"}, 5)});
  s_->storeListener({});
  EXPECT_EQ(s_->shownList(), makeList("Hardware", {}, 5));
  EXPECT_EQ(s_->names(), std::vector<std::string>{"Hardware"});
  expectShownInSync();
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
}

TEST_F(SessionActionsTest, ListenerErrorsGoToTheStatusAndKeepTheShownList) {
  show(makeList("Groceries", {"milk"}, 4));
  putLists(*db_, {makeList("Hardware", {}, 5)});
  const int namesBefore = observer_.namesCalls;
  const int shownBefore = observer_.shownCalls;

  // The status shows a sync's failure while online. The loop is stopped
  // first: the start-up's request, if not yet taken, would synchronise now.
  s_->store()->bye();
  s_->store()->setOnline(true);
  auto timedOut = std::make_shared<TransportFailure>();
  timedOut->kind = TransportKind::kTimeout;
  s_->storeListener(fail(Error("sync Lists: Timeout was reached", timedOut)));
  EXPECT_EQ(observer_.status.lastError->cause, ErrorCause::kTimeout);
  EXPECT_EQ(logs().back(), "sync Lists: Timeout was reached");
  EXPECT_EQ(texts(s_->shownList()), std::vector<std::string>{"milk"});

  // The names are rebuilt before the selected list is read, and the rows
  // follow them (a tapped row chooses the name drawn there); the shown list
  // stays.
  settings_.failing["SelectedList"] = "settings file is malformed";
  s_->storeListener({});
  EXPECT_EQ(logs().back(), "failure to get current list name: settings file is malformed");
  EXPECT_EQ(observer_.errors, std::vector<std::string>{});
  EXPECT_EQ(s_->names(), std::vector<std::string>{"Hardware"});
  EXPECT_EQ(observer_.names, s_->names());
  EXPECT_EQ(texts(s_->shownList()), std::vector<std::string>{"milk"});
  EXPECT_EQ(observer_.namesCalls, namesBefore + 1);
  EXPECT_EQ(observer_.shownCalls, shownBefore);
}

TEST_F(SessionActionsTest, TabSelectedByTheUserIsStored) {
  for (int tab : {2, 1, 0}) {
    s_->tabSelected(tab);
    EXPECT_EQ(settings_.tabValue, tab);
  }
  s_->tabSelected(-1);  // no tab at all
  EXPECT_EQ(settings_.tabValue, 0);
  EXPECT_EQ(settings_.writes.size(), 3u);
  EXPECT_EQ(observer_.events, std::vector<std::string>{});  // the user moved already
}

}  // namespace
}  // namespace cartly::testing
