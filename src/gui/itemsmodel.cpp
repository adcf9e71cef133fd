#include "gui/itemsmodel.h"

namespace cartly {

ItemsModel::ItemsModel(QObject* parent) : QAbstractListModel(parent), list_(newList("")) {}

int ItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

QVariant ItemsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const auto row = static_cast<size_t>(index.row());
  if (row >= list_.Items.size()) return {};
  const Item& item = list_.Items[row];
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

void ItemsModel::refresh() {
  const int rows = static_cast<int>(list_.Items.size());
  if (rows != shownRows_) {
    beginResetModel();
    shownRows_ = rows;
    endResetModel();
  } else if (rows > 0) {
    emit dataChanged(index(0), index(rows - 1), {Qt::DisplayRole, Qt::CheckStateRole});
  }
}

}  // namespace cartly
