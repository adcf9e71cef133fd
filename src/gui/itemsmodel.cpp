/*
 * Adapts one list's items to Qt's model interface: the view asks for a row count, then for text
 * and tick row by row. setList swaps the whole copy and signals either a reset or a range of
 * changed rows.
 */
#include "gui/itemsmodel.h"

#include <utility>

namespace cartly {

ItemsModel::ItemsModel(QObject* parent) : QAbstractListModel(parent), list_(newList("")) {}

int ItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.Items.size());
}

QVariant ItemsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const Item& item = list_.Items[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(item.Text);
    case Qt::CheckStateRole:
      return item.Checked ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

Qt::ItemFlags ItemsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void ItemsModel::setList(List list) {
  // A view keeps state by row, so a different count must go through a reset, begun before the
  // swap.
  if (list.Items.size() != list_.Items.size()) {
    beginResetModel();
    list_ = std::move(list);
    endResetModel();
    return;
  }
  list_ = std::move(list);
  const int rows = rowCount();
  // An empty list has no first or last row to name.
  if (rows > 0) {
    emit dataChanged(index(0), index(rows - 1), {Qt::DisplayRole, Qt::CheckStateRole});
  }
}

}  // namespace cartly
