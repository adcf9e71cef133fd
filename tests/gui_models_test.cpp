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

TEST_F(ModelsTest, ListsModelPassesTheTesterThroughChanges) {
  ListsModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.setNames({"Groceries", "Hardware"});
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("Hardware"));
  model.setNames({"Groceries", "Hardware", "Groceries"});  // a duplicate row
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(reset.count(), 2);
  model.setNames({"Camping", "Hardware", "Groceries"});  // same length: repainted
  EXPECT_EQ(reset.count(), 2);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Camping"));
  model.setNames({});
  EXPECT_EQ(model.rowCount(), 0);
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
