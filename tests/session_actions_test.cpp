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
    s_->chooseList(list.Name);
  }
  List stored(const std::string& name) { return s_->store()->Lists().at(name); }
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
      {"Groceries", {"Groceries", "Groceries"}},  // a second row until the next refresh
      {"\u00a0\u3000Hardware\u2003\n", {"Groceries", "Groceries", "Hardware"}},
      {"\u2028\u0085", {"Groceries", "Groceries", "Hardware"}},
      {"Caf\u00e9 \u00e9", {"Groceries", "Groceries", "Hardware", "Caf\u00e9 \u00e9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    s_->addList(c.typed);
    EXPECT_EQ(s_->names(), c.rows);
    EXPECT_EQ(observer_.names, c.rows);
  }
  EXPECT_EQ(db_->queued, 4);
  EXPECT_EQ(stored("Groceries"), newList("Groceries"));
  EXPECT_EQ(stored("Hardware"), newList("Hardware"));
  // Neither chosen nor shown.
  EXPECT_EQ(observer_.pages, std::vector<int>{ListSession::kServerTab});
  EXPECT_EQ(s_->shownList(), newList(""));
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
  empty.ID = 0;
  EXPECT_EQ(s_->shownList(), empty);
  expectShownInSync();
}

TEST_F(SessionActionsTest, AddItemBeforeAnyListSavesTheUnnamedNewList) {
  s_->addItem("  2 cups flour ");
  const List saved = stored("");
  EXPECT_EQ(saved.ID, -1);
  ASSERT_EQ(saved.Items.size(), 1u);
  EXPECT_EQ(saved.Items[0],
            (Item{.Title = "", .Text = "2 cups flour", .Quantity = 1, .Checked = false}));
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
    EXPECT_EQ(observer_.entry, s_->shownList().Items[c.row].Text);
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
  EXPECT_EQ(s_->shownList().Items.size(), 3u);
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
  ASSERT_EQ(shown.Items.size(), 1u);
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
  EXPECT_EQ(s_->shownList().Items.size(), 3u);

  for (int tab : {0, 1}) {
    settings_.tabValue = tab;
    s_->deleteCompleted();
    s_->answerPurge(true);
    EXPECT_EQ(s_->shownList().Items.size(), 3u) << "tab " << tab;
  }
  settings_.tabValue = ListSession::kItemsTab;
  settings_.failing["SelectedTab"] = "settings file is malformed";
  s_->deleteCompleted();
  s_->answerPurge(true);
  EXPECT_EQ(s_->shownList().Items.size(), 3u) << "unreadable tab";
  settings_.failing.clear();

  // An answer nobody asked for changes nothing.
  s_->answerPurge(true);
  EXPECT_EQ(s_->shownList().Items.size(), 3u);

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

TEST_F(SessionActionsTest, FailedSavesReportTheErrorAndKeepTheChange) {
  show(makeList("Groceries", {"bread", "milk", "+tea"}, 4));
  db_->failQueue = true;
  s_->tick(0, true);
  EXPECT_EQ(observer_.errors, std::vector<std::string>{"disk full"});
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"milk", "+bread", "+tea"}));
  expectShownInSync();

  // Adds fail silently.
  s_->addItem("cheese");
  s_->addList("Hardware");
  EXPECT_EQ(observer_.errors.size(), 1u);
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"cheese", "milk", "+bread", "+tea"}));
  EXPECT_EQ(s_->names().back(), "Hardware");

  s_->startEditing(0);
  s_->submitItem("brie");
  settings_.tabValue = ListSession::kItemsTab;
  s_->deleteCompleted();
  s_->answerPurge(true);
  EXPECT_EQ(observer_.errors, (std::vector<std::string>{"disk full", "disk full", "disk full"}));
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"brie", "milk"}));
  expectShownInSync();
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
         l.ID = 0;
         return l;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    putLists(*db_, c.cache);
    s_->storeListener({});
    EXPECT_EQ(s_->names(), c.names);
    EXPECT_EQ(s_->shownList().Name, c.shown.Name);
    EXPECT_EQ(texts(s_->shownList()), texts(c.shown));
    EXPECT_EQ(s_->shownList().ID, c.shown.ID);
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

TEST_F(SessionActionsTest, ListenerErrorsAreShownAndKeepTheShownList) {
  show(makeList("Groceries", {"milk"}, 4));
  putLists(*db_, {makeList("Hardware", {}, 5)});
  const int namesBefore = observer_.namesCalls;
  const int shownBefore = observer_.shownCalls;

  s_->storeListener(fail(Error("sync Lists: timeout")));
  EXPECT_EQ(observer_.errors, std::vector<std::string>{"sync Lists: timeout"});
  EXPECT_EQ(texts(s_->shownList()), std::vector<std::string>{"milk"});

  // The names are rebuilt before the selected list is read, and the rows
  // follow them (a tapped row chooses the name drawn there); the shown list
  // stays.
  settings_.failing["SelectedList"] = "settings file is malformed";
  s_->storeListener({});
  EXPECT_EQ(observer_.errors.back(), "failure to get current list name");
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
