#include "gui/listsmodel.h"

namespace cartly {

ListsModel::ListsModel(QObject* parent) : QAbstractListModel(parent) {}

int ListsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

QVariant ListsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const auto row = static_cast<size_t>(index.row());
  if (row >= names_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
    return QString::fromStdString(names_[row]);
  }
  return {};
}

Qt::ItemFlags ListsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void ListsModel::refresh() {
  const int rows = static_cast<int>(names_.size());
  if (rows != shownRows_) {
    beginResetModel();
    shownRows_ = rows;
    endResetModel();
  } else if (rows > 0) {
    emit dataChanged(index(0), index(rows - 1));
  }
}

}  // namespace cartly
