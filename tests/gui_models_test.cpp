// The two flat models behind the virtual views, checked by Qt's model
// tester, and the views' promise: paint work only for the rows in sight.
#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <set>

#include "gui/itemrowdelegate.h"
#include "gui/itemsmodel.h"
#include "gui/listsmodel.h"
#include "gui_support.h"

namespace cartly::testing {
namespace {

using ModelsTest = GuiTest;

TEST_F(ModelsTest, ItemsModelPassesTheTesterThroughChanges) {
  ItemsModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.rowCount(), 0);

  model.list() = makeList("Groceries", {"milk", "+eggs", ""});
  model.refresh();
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("milk"));
  EXPECT_EQ(model.index(1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.index(2).data().toString(), QString());  // an empty text, an empty label

  // Same length: the rows are repainted, not reset.
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.list().Items[0].Checked = true;
  model.refresh();
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.index(0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // The list shrinks behind the view's back: stale rows answer nothing until
  // the refresh, which resets the view.
  model.list().Items.resize(1);
  EXPECT_FALSE(model.index(2).data().isValid());
  model.refresh();
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.rowCount(), 1);

  model.list().Items.clear();
  model.refresh();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelsTest, ListsModelPassesTheTesterThroughChanges) {
  ListsModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.names() = {"Groceries", "Hardware"};
  model.refresh();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("Hardware"));
  model.names().push_back("Groceries");  // a duplicate row until the next refresh from the store
  model.refresh();
  EXPECT_EQ(model.rowCount(), 3);
  model.names().clear();
  model.refresh();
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
    list.Items.push_back(
        Item{.Title = "", .Text = "item " + std::to_string(i), .Quantity = 1, .Checked = false});
  }
  model.list() = std::move(list);
  model.refresh();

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
