#include "gui/lists_model.h"

#include <utility>

#include "gui/filter_rows.h"

namespace cartly {

ListsModel::ListsModel(QObject* parent) : QAbstractListModel(parent) {}

int ListsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ListsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const auto source = static_cast<size_t>(rows_[static_cast<size_t>(index.row())]);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      return texts_[source];
    case SelectedRole:
      return !selected_.empty() && names_[source] == selected_;
    default:
      return {};
  }
}

Qt::ItemFlags ListsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void ListsModel::setNames(std::vector<std::string> names) {
  std::vector<QString> texts;
  texts.reserve(names.size());
  for (const auto& name : names) texts.push_back(QString::fromStdString(name));
  std::vector<int> rows = rowsMatching(texts, filter_);
  const bool reset = rows.size() != rows_.size();
  if (reset) beginResetModel();
  names_ = std::move(names);
  texts_ = std::move(texts);
  rows_ = std::move(rows);
  if (reset) {
    endResetModel();
    return;
  }
  const int count = rowCount();
  if (count > 0) emit dataChanged(index(0), index(count - 1));
}

void ListsModel::setFilter(const QString& text) {
  if (text == filter_) return;
  beginResetModel();
  filter_ = text;
  rows_ = rowsMatching(texts_, filter_);
  endResetModel();
}

void ListsModel::setSelected(const std::string& name) {
  if (name == selected_) return;
  selected_ = name;
  const int count = rowCount();
  if (count > 0) emit dataChanged(index(0), index(count - 1), {SelectedRole});
}

std::string ListsModel::nameAt(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  return names_[static_cast<size_t>(rows_[static_cast<size_t>(row)])];
}

}  // namespace cartly
