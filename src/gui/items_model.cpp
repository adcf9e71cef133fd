#include "gui/items_model.h"

#include <algorithm>
#include <utility>

#include "gui/filter_rows.h"

namespace cartly {
namespace {

// The quantity shown beside an item's text. A current Mealie item's text is
// Mealie's display, which already writes the amount (fractions included):
// none beside it.
int64_t shownQuantity(const Item& item) {
  return item.details ? 1 : item.quantity;
}

}  // namespace

ItemsModel::ItemsModel(QObject* parent) : QAbstractListModel(parent), list_(newList("")) {}

int ItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ItemsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const int source = rows_[static_cast<size_t>(index.row())];
  const Item& item = list_.items[static_cast<size_t>(source)];
  switch (role) {
    case Qt::DisplayRole:
      return texts_[static_cast<size_t>(source)];
    case Qt::AccessibleTextRole:
      if (shownQuantity(item) != 1) {
        return QStringLiteral("%1, quantity %2")
            .arg(texts_[static_cast<size_t>(source)])
            .arg(item.quantity);
      }
      return texts_[static_cast<size_t>(source)];
    case Qt::CheckStateRole:
      return item.checked ? Qt::Checked : Qt::Unchecked;
    case QuantityRole:
      return static_cast<qlonglong>(shownQuantity(item));
    case EditingRole:
      return source == editingRow_;
    default:
      return {};
  }
}

Qt::ItemFlags ItemsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void ItemsModel::setList(List list) {
  std::vector<QString> texts;
  texts.reserve(list.items.size());
  for (const Item& item : list.items) texts.push_back(QString::fromStdString(item.text));
  std::vector<int> rows = rowsMatching(texts, filter_);
  const bool reset = rows.size() != rows_.size();
  if (reset) beginResetModel();
  list_ = std::move(list);
  texts_ = std::move(texts);
  rows_ = std::move(rows);
  if (reset) {
    endResetModel();
    return;
  }
  const int count = rowCount();
  if (count > 0) {
    emit dataChanged(index(0), index(count - 1),
                     {Qt::DisplayRole, Qt::CheckStateRole, QuantityRole, EditingRole});
  }
}

void ItemsModel::setFilter(const QString& text) {
  if (text == filter_) return;
  beginResetModel();
  filter_ = text;
  rows_ = rowsMatching(texts_, filter_);
  endResetModel();
}

void ItemsModel::setEditingRow(int sourceRow) {
  if (sourceRow == editingRow_) return;
  const int was = viewRow(editingRow_);
  editingRow_ = sourceRow;
  for (int row : {was, viewRow(sourceRow)}) {
    if (row >= 0) emit dataChanged(index(row), index(row), {EditingRole});
  }
}

int ItemsModel::sourceRow(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return -1;
  return rows_[static_cast<size_t>(row)];
}

int ItemsModel::viewRow(int sourceRow) const {
  if (sourceRow < 0) return -1;
  if (filter_.isEmpty()) return static_cast<size_t>(sourceRow) < rows_.size() ? sourceRow : -1;
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), sourceRow);
  return it != rows_.end() && *it == sourceRow ? static_cast<int>(it - rows_.begin()) : -1;
}

}  // namespace cartly
