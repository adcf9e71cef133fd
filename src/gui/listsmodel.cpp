/*
 * Serves a plain vector of names to a view, one per row, with the same string for display, tooltip
 * and accessibility. setNames replaces the vector and picks the lightest signal that is still
 * correct.
 */
#include "gui/listsmodel.h"

#include <utility>

namespace cartly {

ListsModel::ListsModel(QObject* parent) : QAbstractListModel(parent) {}

int ListsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant ListsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
    return QString::fromStdString(names_[static_cast<size_t>(index.row())]);
  }
  return {};
}

Qt::ItemFlags ListsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void ListsModel::setNames(std::vector<std::string> names) {
  // Only an equal count lets the view keep its rows; otherwise the swap must sit between the two
  // reset calls.
  if (names.size() != names_.size()) {
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
    return;
  }
  names_ = std::move(names);
  const int rows = rowCount();
  // With no rows there is no valid index to signal.
  if (rows > 0) emit dataChanged(index(0), index(rows - 1));
}

}  // namespace cartly
