// The two flat models behind the virtual views, checked by Qt's model
// tester, and the views' promise: paint work only for the rows in sight.
#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "gui/hint_list_view.h"
#include "gui/item_row_delegate.h"
#include "gui/items_model.h"
#include "gui/items_tab.h"
#include "gui/lists_model.h"
#include "gui/settings.h"
#include "gui_support.h"

namespace cartly::testing {
namespace {

using ModelsTest = GuiTest;

// The view's rows in shorthand: "# Name" for a section header, "v Done (N)"
// or "> Done (N)" for the Done header (expanded or not), an item's text
// (with " / for ..." for its recipe line).
std::vector<std::string> shownRows(const ItemsModel& model) {
  std::vector<std::string> rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row);
    const std::string text = index.data().toString().toStdString();
    switch (model.kind(row)) {
      case ItemsModel::RowKind::kSection:
        rows.push_back("# " + text);
        break;
      case ItemsModel::RowKind::kDone:
        rows.push_back((index.data(ItemsModel::ExpandedRole).toBool() ? "v " : "> ") + text);
        break;
      case ItemsModel::RowKind::kItem: {
        const QString recipes = index.data(ItemsModel::RecipesRole).toString();
        rows.push_back(text + (recipes.isEmpty() ? "" : " / " + recipes.toStdString()));
        break;
      }
    }
  }
  return rows;
}

TEST_F(ModelsTest, ItemsModelPassesTheTesterThroughChanges) {
  ItemsModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.rowCount(), 0);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  model.setList(makeList("Groceries", {"milk", "+eggs", ""}));
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("milk"));
  EXPECT_EQ(model.index(1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.index(2).data().toString(), QString());  // an empty text, an empty label
  EXPECT_EQ(model.index(0).flags() & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);

  // The same list: only the row that changed is repainted.
  model.setList(makeList("Groceries", {"+milk", "+eggs", ""}));
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 0);
  EXPECT_EQ(model.index(0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // Rows that went are removed, rows that came inserted, where they are;
  // no stale row is ever asked for (the tester checks).
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  struct Step {
    std::vector<std::string> items;
    int removed, inserted, moved;
  } steps[] = {
      {{"milk"}, 1, 1, 0},                  // nothing alike at either end: taken out, put in
      {{"bread", "milk"}, 1, 2, 0},         // one before it, and it changed back
      {{"bread", "milk", "tea"}, 1, 3, 0},  // one at the end
      {{"milk", "tea", "bread"}, 1, 3, 1},  // the first moved to the end
      {{"bread", "milk", "tea"}, 1, 3, 2},  // and back
      {{"bread", "tea"}, 2, 3, 2},          // one from the middle
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.items.size());
    model.setList(makeList("Groceries", step.items));
    EXPECT_EQ(shownRows(model), step.items);
    EXPECT_EQ(removed.count(), step.removed);
    EXPECT_EQ(inserted.count(), step.inserted);
    EXPECT_EQ(moved.count(), step.moved);
  }
  EXPECT_EQ(reset.count(), 1);

  // Another list is laid out afresh.
  model.setList(newList(""));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(reset.count(), 2);
}

// A 0.5 item shows its quantity beside its text; a current Mealie item's
// text already writes its amount ("2 Milk", "1 ¾ cups flour"), so nothing
// more is shown or read out.
TEST_F(ModelsTest, AQuantityIsShownOnceWhateverTheServer) {
  ItemsModel model;
  List list = makeList("Groceries", {"Milk*2"});
  list.items.push_back(
      Item{.text = "2 Milk", .quantity = 2, .details = ItemDetails{.id = "m", .quantity = 2}});
  model.setList(list);
  EXPECT_EQ(model.index(0).data(ItemsModel::QuantityRole).toLongLong(), 2);
  EXPECT_EQ(model.index(0).data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("Milk, quantity 2"));
  EXPECT_EQ(model.index(1).data(ItemsModel::QuantityRole).toLongLong(), 1);
  EXPECT_EQ(model.index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("2 Milk"));
}

ListRow row(std::string key, std::string name, bool shared, size_t items,
            std::string createdAt = "") {
  ListRow r;
  r.key = std::move(key);
  r.name = std::move(name);
  r.sharedName = shared;
  r.itemCount = items;
  r.createdAt = std::move(createdAt);
  return r;
}

std::vector<ListRow> rowsNamed(std::initializer_list<std::string> names) {
  std::vector<ListRow> rows;
  for (const std::string& name : names) rows.push_back(row(name, name, false, 0));
  return rows;
}

// A current Mealie list in Mealie's order (open items by position, then the
// ticked ones): labels "produce" and "bakery" in the list's label order,
// "dairy" unknown to it, one item unlabelled.
List sectionedList() {
  auto item = [](std::string text, std::string labelId, std::string label, bool checked,
                 std::vector<std::string> recipes = {}) {
    return Item{.title = std::move(label),
                .text = std::move(text),
                .quantity = 1,
                .checked = checked,
                .details = ItemDetails{
                    .id = newUuid(), .labelId = std::move(labelId), .recipes = std::move(recipes)}};
  };
  List list = newList("Groceries");
  list.details = ListDetails{.uuid = newUuid(), .labelOrder = {"produce", "bakery", "gone"}};
  list.items = {item("Apples", "produce", "Produce", false),
                item("Bread", "bakery", "Bakery", false),
                item("Salt", "", "", false),
                item("Flour", "dairy", "Dairy", false, {"Pancakes", "Waffles"}),
                item("Pears", "produce", "Produce", false),
                item("Milk", "dairy", "Dairy", true),
                item("Eggs", "", "", true, {"Pancakes"})};
  return list;
}

TEST_F(ModelsTest, ItemsOfCurrentMealieSitInSectionsAndDone) {
  const List list = sectionedList();
  const List flat = makeList("Groceries", {"Apples", "Salt", "+Milk", "+Eggs"});
  List unlabelled = sectionedList();
  for (Item& item : unlabelled.items) {
    item.title.clear();
    item.details->labelId.clear();
    item.details->recipes.clear();
  }
  const struct {
    const char* name;
    bool grouped, collapsed;
    const char* filter;
    std::vector<std::string> rows;
  } cases[] = {
      {"grouped: unlabelled first under Mealie's heading, the list's label order, unknown "
       "labels last",
       true,
       false,
       "",
       {"# No Label", "Salt", "# Produce", "Apples", "Pears", "# Bakery", "Bread", "# Dairy",
        "Flour / for Pancakes, Waffles", "v Done (2)", "Milk", "Eggs / for Pancakes"}},
      {"Done collapsed keeps its header and count",
       true,
       true,
       "",
       {"# No Label", "Salt", "# Produce", "Apples", "Pears", "# Bakery", "Bread", "# Dairy",
        "Flour / for Pancakes, Waffles", "> Done (2)"}},
      {"not grouped: open items in the list's order, then Done",
       false,
       false,
       "",
       {"Apples", "Bread", "Salt", "Flour / for Pancakes, Waffles", "Pears", "v Done (2)", "Milk",
        "Eggs / for Pancakes"}},
      {"filtered: only sections and Done with a match, Done counting matches",
       true,
       false,
       "E",
       {"# Produce", "Apples", "Pears", "# Bakery", "Bread", "v Done (1)", "Eggs / for Pancakes"}},
      {"a filter matching no ticked item leaves no Done header",
       true,
       false,
       "salt",
       {"# No Label", "Salt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ItemsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setGroupBySection(c.grouped);
    model.setDoneCollapsed(c.collapsed);
    model.setFilter(QString::fromUtf8(c.filter));
    model.setList(list);
    EXPECT_EQ(shownRows(model), c.rows);
    EXPECT_TRUE(model.hasSections());
    // Every item row maps to its item and back; headers map to none and
    // can't be ticked; section headers can't even be reached.
    for (int row = 0; row < model.rowCount(); ++row) {
      const int source = model.sourceRow(row);
      const Qt::ItemFlags flags = model.index(row).flags();
      if (model.kind(row) == ItemsModel::RowKind::kItem) {
        ASSERT_GE(source, 0);
        EXPECT_EQ(QString::fromStdString(list.items[static_cast<size_t>(source)].text),
                  model.index(row).data().toString());
        EXPECT_EQ(model.viewRow(source), row);
        EXPECT_TRUE(flags & Qt::ItemIsUserCheckable);
      } else {
        EXPECT_EQ(source, -1);
        EXPECT_FALSE(flags & Qt::ItemIsUserCheckable);
        EXPECT_FALSE(model.index(row).data(Qt::CheckStateRole).isValid());
        EXPECT_EQ(bool(flags & Qt::ItemIsEnabled), model.kind(row) == ItemsModel::RowKind::kDone);
      }
    }
    for (size_t source = 0; source < list.items.size(); ++source) {
      const int row = model.viewRow(static_cast<int>(source));
      if (row >= 0) {
        EXPECT_EQ(model.sourceRow(row), static_cast<int>(source));
      }
    }
  }

  // Without labels there is nothing to group by: only Done is set apart.
  ItemsModel model;
  model.setList(unlabelled);
  EXPECT_FALSE(model.hasSections());
  EXPECT_EQ(shownRows(model), (std::vector<std::string>{"Apples", "Bread", "Salt", "Flour", "Pears",
                                                        "v Done (2)", "Milk", "Eggs"}));
  // A 0.5 list is shown as it always was: flat, in its own order.
  model.setList(flat);
  EXPECT_EQ(shownRows(model), (std::vector<std::string>{"Apples", "Salt", "Milk", "Eggs"}));
  model.setDoneCollapsed(true);
  EXPECT_EQ(model.rowCount(), 4);
}

// Ticking an item moves it into Done: the rows change shape, the view is
// told which (without a reset), and the rows map to the moved items at once.
TEST_F(ModelsTest, ATickMovesTheItemIntoDone) {
  ItemsModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  List list = sectionedList();
  model.setList(list);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  list.items[1].checked = true;  // Bread: its section goes, Done grows
  sortItems(list);
  model.setList(list);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(shownRows(model),
            (std::vector<std::string>{"# No Label", "Salt", "# Produce", "Apples", "Pears",
                                      "# Dairy", "Flour / for Pancakes, Waffles", "v Done (3)",
                                      "Bread", "Milk", "Eggs / for Pancakes"}));
  EXPECT_EQ(list.items[static_cast<size_t>(model.sourceRow(8))].text, "Bread");
}

// The Done header turns by a tap, by Space and by Enter, and the choice is
// kept in the settings for the next window; Space on an item still ticks it.
TEST_F(ModelsTest, TheDoneHeaderTurnsAndIsRemembered) {
  {
    ItemsModel model;
    ItemsTab tab(&model);
    tab.resize(400, 600);
    tab.show();
    model.setList(sectionedList());
    const int done = 9;
    ASSERT_EQ(model.kind(done), ItemsModel::RowKind::kDone);
    EXPECT_TRUE(tab.groupButton->isVisible());
    EXPECT_FALSE(tab.items->uniformItemSizes());  // recipe lines make rows differ

    tab.items->setFocus();
    tab.items->setCurrentIndex(model.index(done));
    QTest::keyClick(tab.items, Qt::Key_Space);
    EXPECT_TRUE(model.doneCollapsed());
    EXPECT_EQ(model.rowCount(), done + 1);
    QTest::keyClick(tab.items, Qt::Key_Return);
    EXPECT_FALSE(model.doneCollapsed());
    QTest::mouseClick(tab.items->viewport(), Qt::LeftButton, {},
                      tab.items->visualRect(model.index(done)).center());
    EXPECT_TRUE(model.doneCollapsed());

    // Grouping off, remembered too.
    tab.groupBySection->trigger();
    EXPECT_FALSE(model.groupBySection());
  }
  ItemsModel model;
  ItemsTab tab(&model);
  EXPECT_TRUE(model.doneCollapsed());
  EXPECT_FALSE(model.groupBySection());
  EXPECT_FALSE(tab.groupBySection->isChecked());
  // A 0.5 list has no sections: the button stays away.
  model.setList(makeList("Groceries", {"Apples"}));
  EXPECT_FALSE(tab.groupButton->isVisibleTo(&tab));
  EXPECT_TRUE(tab.items->uniformItemSizes());
}

// A long item wraps onto as many lines as it needs, its row growing to hold
// them, where a short one keeps one line; while every text fits on one line
// the rows keep one height (constant-time layout), wider or narrower alike.
TEST_F(ModelsTest, LongItemsWrapAndRowsKeepOneHeightWhileAllFit) {
  ItemsModel model;
  ItemsTab tab(&model);
  tab.resize(320, 600);
  tab.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
  const std::string longText =
      "Two large tins of chopped tomatoes, the Italian ones from the shelf by the pasta";
  model.setList(makeList("Groceries", {"Apples", longText, "Milk"}));
  const QFontMetrics metrics(tab.items->font());
  auto heightOf = [&](int row) { return tab.items->visualRect(model.index(row)).height(); };
  ASSERT_TRUE(waitFor([&] { return heightOf(1) > heightOf(0); }));
  EXPECT_FALSE(tab.items->uniformItemSizes());
  EXPECT_GE(heightOf(1) - heightOf(0), metrics.height()) << "two lines or more at 320 px";
  EXPECT_EQ(heightOf(0), heightOf(2));

  // Wide enough for every text: one height for all again.
  tab.resize(2000, 600);
  ASSERT_TRUE(waitFor([&] { return heightOf(1) == heightOf(0); }));
  EXPECT_TRUE(tab.items->uniformItemSizes());

  // A text edited in place to be long grows its row at once.
  tab.resize(320, 600);
  List list = makeList("Groceries", {"Apples", "Bread", "Milk"});
  model.setList(list);
  ASSERT_TRUE(waitFor([&] { return tab.items->uniformItemSizes(); }));
  list.items[1].text = "Bread " + longText;
  model.setList(list);
  EXPECT_FALSE(tab.items->uniformItemSizes());
  EXPECT_TRUE(waitFor([&] { return heightOf(1) > heightOf(0); }));
}

TEST_F(ModelsTest, ListsModelPassesTheTesterThroughChanges) {
  ListsModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.setRows(rowsNamed({"Groceries", "Hardware"}));
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("Hardware"));
  model.setRows(rowsNamed({"Groceries", "Hardware", "Party"}));
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(reset.count(), 2);
  model.setRows(rowsNamed({"Camping", "Hardware", "Groceries"}));  // same length: repainted
  EXPECT_EQ(reset.count(), 2);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Camping"));
  model.setRows({});
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelsTest, ListsShowTheirOpenItemsAndOfOneNameTheirAgeAndAreChosenByKey) {
  ListsModel model;
  const std::string older = std::string("Groceries") + kListKeySeparator + "a";
  const std::string newer = std::string("Groceries") + kListKeySeparator + "b";
  std::vector<ListRow> rows{row(older, "Groceries", true, 12, "2026-12-01T09:30:00"),
                            row(newer, "Groceries", true, 1), row("Hardware", "Hardware", false, 3),
                            row("Party", "Party", false, 0)};
  rows[0].openCount = 5;
  rows[0].firstItems = {"milk", "eggs", "bread"};
  rows[1].openCount = 1;
  rows[1].firstItems = {"tea"};
  rows[1].unsent = true;
  model.setRows(rows);
  struct Case {
    int row;
    const char* preview;
    qulonglong open;
    bool unsent;
  } cases[] = {
      {0, "milk, eggs, bread, …", 5, false},
      {1, "tea", 1, true},
      {2, "Everything ticked", 0, false},
      {3, "Empty", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const QModelIndex index = model.index(c.row);
    EXPECT_EQ(index.data(ListsModel::PreviewRole).toString(), QString::fromUtf8(c.preview));
    EXPECT_EQ(index.data(ListsModel::CountRole).toULongLong(), c.open);
    EXPECT_EQ(index.data(ListsModel::UnsentRole).toBool(), c.unsent);
  }
  EXPECT_TRUE(model.index(0).data(ListsModel::DetailRole).toString().startsWith("created "));
  EXPECT_EQ(model.index(1).data(ListsModel::DetailRole).toString(),
            QStringLiteral("not on the server yet"));
  EXPECT_TRUE(model.index(2).data(ListsModel::DetailRole).toString().isEmpty());
  EXPECT_TRUE(model.index(0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("created")));
  EXPECT_TRUE(model.index(0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("5 open")));
  EXPECT_TRUE(model.index(1)
                  .data(Qt::AccessibleTextRole)
                  .toString()
                  .contains(QStringLiteral("not sent yet")));
  EXPECT_EQ(model.keyAt(1), newer);
  model.setSelected(newer);
  EXPECT_FALSE(model.index(0).data(ListsModel::SelectedRole).toBool());
  EXPECT_TRUE(model.index(1).data(ListsModel::SelectedRole).toBool());
}

class CountingDelegate : public ItemRowDelegate {
 public:
  using ItemRowDelegate::ItemRowDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painted.insert(index.row());
    ItemRowDelegate::paint(painter, option, index);
  }
  mutable std::set<int> painted;
};

TEST_F(ModelsTest, TenThousandItemsPaintOnlyTheRowsInSight) {
  ItemsModel model;
  List list = newList("Big");
  for (int i = 0; i < 10000; ++i) {
    list.items.push_back(
        Item{.title = "", .text = "item " + std::to_string(i), .quantity = 1, .checked = false});
  }
  model.setList(std::move(list));

  QListView view;
  view.setUniformItemSizes(true);
  auto* delegate = new CountingDelegate(&view);
  view.setItemDelegate(delegate);
  view.setModel(&model);
  view.resize(300, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(waitFor([&] { return !delegate->painted.empty(); }));

  const size_t visible = delegate->painted.size();
  EXPECT_LT(visible, 100u);
  EXPECT_TRUE(view.viewport()->findChildren<QWidget*>().isEmpty());  // no widget per row

  delegate->painted.clear();
  view.scrollToBottom();
  ASSERT_TRUE(waitFor([&] { return delegate->painted.count(9999) == 1; }));
  EXPECT_LT(delegate->painted.size(), 100u);
}

}  // namespace
}  // namespace cartly::testing
