// Undo and redo of the user's actions on the list as it now is: each action
// taken back and done again, across synchronisations that changed other
// items (or the same ones), across switching lists, on a 0.5 list (items by
// text) and a current Mealie list (items by id).
#include "session_support.h"

namespace cartly::testing {
namespace {

class SessionUndoTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    deps_.offlineClient = [this] { return server_; };
    s_ = &start();
    settings_.tabValue = ListSession::kItemsTab;
  }

  void show(const List& list) {
    putLists(*db_, {list});
    s_->storeListener({});
    s_->chooseList(listKey(list));
  }
  // A synchronisation that brought `lists` as the server now has them.
  void synced(const std::vector<List>& lists) {
    putLists(*db_, lists);
    s_->storeListener({});
  }
  List stored(const List& list) { return s_->store()->lists().at(listKey(list)); }
  int rowOf(const std::string& text) {
    const auto& items = s_->shownList().items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].text == text) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no " << text;
    return -1;
  }

  ListSession* s_ = nullptr;
};

// A current Mealie list whose items carry ids "id-<text>".
List currentList(const std::string& name, const std::vector<std::string>& shorthands) {
  List list = makeList(name, shorthands, 7);
  list.details = ListDetails{.uuid = "list-" + name, .createdAt = "2026-01-01T00:00:00Z"};
  double position = 0;
  for (Item& item : list.items) {
    item.details = ItemDetails{.id = "id-" + item.text,
                               .quantity = 1,
                               .note = item.text,
                               .position = position++,
                               .stamp = "2026-01-01T00:00:00Z"};
  }
  return list;
}

TEST_F(SessionUndoTest, EachActionIsTakenBackAndDoneAgain) {
  struct Case {
    const char* name;
    std::function<void(ListSession&)> act;
    std::vector<std::string> after;
  } cases[] = {
      {"tick", [](ListSession& s) { s.tick(0, true); }, {"bread", "milk", "+apples", "+tea"}},
      {"untick", [](ListSession& s) { s.tick(3, false); }, {"apples", "bread", "milk", "tea"}},
      {"edit",
       [](ListSession& s) {
         s.startEditing(1);
         s.submitItem("rye bread");
       },
       {"apples", "milk", "rye bread", "+tea"}},
      {"delete", [](ListSession& s) { s.deleteItem(2); }, {"apples", "bread", "+tea"}},
      {"delete completed",
       [](ListSession& s) {
         s.deleteCompleted();
         s.answerPurge(true);
       },
       {"apples", "bread", "milk"}},
      {"add",
       [](ListSession& s) { s.addItem("eggs"); },
       {"apples", "bread", "eggs", "milk", "+tea"}},
  };
  const List start = makeList("Groceries", {"apples", "bread", "milk", "+tea"}, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(start);
    EXPECT_FALSE(s_->canUndo());
    c.act(*s_);
    ASSERT_EQ(texts(s_->shownList()), c.after);
    ASSERT_TRUE(s_->canUndo());
    EXPECT_FALSE(s_->canRedo());

    const int queued = db_->queued;
    s_->undo();
    EXPECT_EQ(texts(s_->shownList()), texts(start));
    EXPECT_EQ(stored(start), s_->shownList());
    EXPECT_EQ(observer_.shown, s_->shownList());
    EXPECT_EQ(db_->queued, queued + 1);
    EXPECT_FALSE(s_->canUndo());
    ASSERT_TRUE(s_->canRedo());

    s_->redo();
    EXPECT_EQ(texts(s_->shownList()), c.after);
    EXPECT_EQ(stored(start), s_->shownList());
    EXPECT_TRUE(s_->canUndo());
    EXPECT_FALSE(s_->canRedo());
    s_->undo();  // back to the start for the next case
  }
}

TEST_F(SessionUndoTest, UndoGoesBackStepByStepAndANewActionForgetsTheRedo) {
  show(makeList("Groceries", {"apples", "bread", "milk"}, 4));
  s_->tick(rowOf("apples"), true);
  s_->deleteItem(rowOf("bread"));
  s_->addItem("eggs");
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"eggs", "milk", "+apples"}));
  s_->undo();
  s_->undo();
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"bread", "milk", "+apples"}));
  s_->redo();
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"milk", "+apples"}));
  s_->tick(rowOf("milk"), true);
  EXPECT_FALSE(s_->canRedo());
  s_->redo();  // nothing to redo: nothing changes
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"+apples", "+milk"}));
  for (int i = 0; i < 3; ++i) s_->undo();
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"apples", "bread", "milk"}));
  EXPECT_FALSE(s_->canUndo());
}

TEST_F(SessionUndoTest, UndoWorksOnTheListAsASynchronisationLeftIt) {
  const List start = makeList("Groceries", {"apples", "bread", "milk"}, 4);
  show(start);
  s_->tick(rowOf("bread"), true);
  s_->startEditing(rowOf("milk"));
  s_->submitItem("oat milk");
  s_->addItem("eggs");
  s_->deleteItem(rowOf("apples"));
  // Others meanwhile: "cheese" added, "eggs" ticked, "oat milk" ticked.
  synced({makeList("Groceries", {"cheese", "+bread", "+eggs", "+oat milk"}, 4)});
  synced({makeList("Groceries", {"cheese", "+bread", "+eggs", "+oat milk"}, 4)});
  ASSERT_TRUE(s_->canUndo());

  struct Step {
    const char* name;
    std::vector<std::string> after;
  } undos[] = {
      {"the delete: apples back", {"apples", "cheese", "+bread", "+eggs", "+oat milk"}},
      {"the add: eggs gone, though ticked since", {"apples", "cheese", "+bread", "+oat milk"}},
      {"the edit: its text back, their tick kept", {"apples", "cheese", "+bread", "+milk"}},
      {"the tick", {"apples", "bread", "cheese", "+milk"}},
  };
  for (const auto& step : undos) {
    SCOPED_TRACE(step.name);
    s_->undo();
    EXPECT_EQ(texts(s_->shownList()), step.after);
    EXPECT_EQ(stored(start), s_->shownList());
  }
  EXPECT_FALSE(s_->canUndo());
  // Redone in turn on the same list, through another synchronisation.
  synced({s_->shownList()});
  for (int i = 0; i < 4; ++i) s_->redo();
  EXPECT_EQ(texts(s_->shownList()),
            (std::vector<std::string>{"cheese", "+bread", "+eggs", "+oat milk"}));
}

TEST_F(SessionUndoTest, AnItemSomeoneElseRemovedIsNotBroughtBack) {
  show(makeList("Groceries", {"apples", "bread", "milk"}, 4));
  s_->tick(rowOf("bread"), true);
  s_->startEditing(rowOf("milk"));
  s_->submitItem("oat milk");
  synced({makeList("Groceries", {"apples"}, 4)});  // both gone on the server
  const int queued = db_->queued;
  s_->undo();
  s_->undo();
  EXPECT_EQ(texts(s_->shownList()), std::vector<std::string>{"apples"});
  EXPECT_EQ(db_->queued, queued);  // nothing to save
  EXPECT_EQ(observer_.notices.size(), 2u);
  EXPECT_FALSE(s_->canUndo());
  EXPECT_FALSE(s_->canRedo());
}

TEST_F(SessionUndoTest, EachListKeepsItsOwnActionsAcrossSwitching) {
  const List groceries = makeList("Groceries", {"apples", "bread"}, 4);
  const List hardware = makeList("Hardware", {"nails", "screws"}, 5);
  putLists(*db_, {groceries, hardware});
  s_->storeListener({});
  s_->chooseList("Groceries");
  s_->tick(rowOf("apples"), true);
  s_->chooseList("Hardware");
  EXPECT_FALSE(s_->canUndo());
  s_->deleteItem(rowOf("nails"));
  s_->chooseList("Groceries");
  ASSERT_TRUE(s_->canUndo());
  s_->undo();
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"apples", "bread"}));
  EXPECT_EQ(texts(stored(hardware)), std::vector<std::string>{"screws"});
  s_->chooseList("Hardware");
  s_->undo();
  EXPECT_EQ(texts(s_->shownList()), (std::vector<std::string>{"nails", "screws"}));
  EXPECT_EQ(texts(stored(groceries)), (std::vector<std::string>{"apples", "bread"}));
}

TEST_F(SessionUndoTest, ACurrentServersItemsAreFoundByTheirIds) {
  // Two items of one text: the one ticked is the one unticked.
  const List start = currentList("Groceries", {"milk", "bread"});
  List two = start;
  two.items.push_back(two.items[0]);
  two.items.back().details->id = "id-milk-2";
  two.items.back().details->position = 2;
  show(two);
  const auto idOf = [&](int row) { return s_->shownList().items[row].details->id; };
  int row = 0;
  while (idOf(row) != "id-milk-2") ++row;
  s_->tick(row, true);
  s_->addItem("eggs");
  const std::string eggsId = s_->shownList().items[rowOf("eggs")].details->id;
  EXPECT_FALSE(eggsId.empty());
  s_->saveItemDetails(rowOf("bread"), ItemEdit{.itemId = "id-bread", .note = "rye"});
  s_->deleteItem(rowOf("rye"));

  // The server renamed the added eggs and moved everything about.
  List server = stored(two);
  for (Item& item : server.items) {
    if (item.details->id == eggsId) item.text = "6 eggs";
  }
  std::ranges::reverse(server.items);
  synced({server});

  s_->undo();  // the delete: bread back, under its id, with the note given
  auto bread = std::ranges::find(s_->shownList().items, std::string("id-bread"),
                                 [](const Item& i) { return i.details->id; });
  ASSERT_NE(bread, s_->shownList().items.end());
  EXPECT_EQ(bread->details->note, "rye");
  s_->undo();  // the detail edit
  bread = std::ranges::find(s_->shownList().items, std::string("id-bread"),
                            [](const Item& i) { return i.details->id; });
  EXPECT_EQ(bread->details->note, "bread");
  s_->undo();  // the add: the eggs go, whatever their text now
  EXPECT_TRUE(std::ranges::none_of(s_->shownList().items,
                                   [&](const Item& i) { return i.details->id == eggsId; }));
  s_->undo();  // the tick: the second milk, not the first
  for (const Item& item : s_->shownList().items) {
    EXPECT_FALSE(item.checked) << item.details->id;
  }
  EXPECT_EQ(s_->shownList().items.size(), 3u);
  EXPECT_EQ(stored(two), s_->shownList());

  s_->redo();
  for (const Item& item : s_->shownList().items) {
    EXPECT_EQ(item.checked, item.details->id == "id-milk-2") << item.details->id;
  }
}

// A delete taken back puts a current Mealie item back at its own place
// among the others, with its position, even after a synchronisation
// brought the list without it.
TEST_F(SessionUndoTest, AnUndoneDeleteComesBackToItsPlace) {
  const List start = currentList("Groceries", {"a", "b", "c", "d", "e", "f", "g", "h", "+i"});
  show(start);
  const Item deleted = start.items[5];
  s_->deleteItem(5);
  synced({stored(start)});
  s_->undo();
  ASSERT_EQ(s_->shownList().items.size(), start.items.size());
  EXPECT_EQ(s_->shownList().items[5], deleted);
  EXPECT_EQ(s_->shownList(), start);
  EXPECT_EQ(stored(start), start);
}

}  // namespace
}  // namespace cartly::testing
