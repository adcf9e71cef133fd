// The two flat models behind the virtual views, checked by Qt's model
// tester, and the views' promise: paint work only for the rows in sight.
#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <set>

#include "gui/item_row_delegate.h"
#include "gui/items_model.h"
#include "gui/lists_model.h"
#include "gui_support.h"

namespace cartly::testing {
namespace {

using ModelsTest = GuiTest;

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

  // Same length: the rows are repainted, not reset.
  model.setList(makeList("Groceries", {"+milk", "+eggs", ""}));
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 2);
  EXPECT_EQ(model.index(0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // A shorter list resets the view at once; no stale row is ever asked for.
  model.setList(makeList("Groceries", {"milk"}));
  EXPECT_EQ(reset.count(), 2);
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_FALSE(model.index(2).isValid());

  model.setList(newList(""));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(reset.count(), 3);
  model.setList(newList("Other"));  // empty again: nothing to repaint
  EXPECT_EQ(changed.count(), 1);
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

TEST_F(ModelsTest, ListsOfOneNameShowTheirCountAndAgeAndAreChosenByKey) {
  ListsModel model;
  const std::string older = std::string("Groceries") + kListKeySeparator + "a";
  const std::string newer = std::string("Groceries") + kListKeySeparator + "b";
  model.setRows({row(older, "Groceries", true, 12, "2026-12-01T09:30:00"),
                 row(newer, "Groceries", true, 1), row("Hardware", "Hardware", false, 3)});
  EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Groceries"));
  EXPECT_EQ(model.index(0).data(ListsModel::DetailRole).toString(), QStringLiteral("12 items"));
  EXPECT_EQ(model.index(1).data(ListsModel::DetailRole).toString(), QStringLiteral("1 item"));
  EXPECT_TRUE(model.index(2).data(ListsModel::DetailRole).toString().isEmpty());
  EXPECT_TRUE(model.index(0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("created")));
  EXPECT_TRUE(model.index(1)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .contains(QStringLiteral("not on the server yet")));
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
