/*
 * Lays one list's items out as the flat rows of a view, with section and Done headers among them.
 * Two numberings run through it: a source row is a position in list_.items, which texts_ and
 * recipes_ parallel, and a view row is a position in rows_; viewRows_ maps the first to the
 * second. buildRows works out the rows from the list, filter, grouping and collapse state, and
 * setRows installs them. A new version of the list already shown goes through update, which
 * signals the differences found, while another list or a changed filter, grouping or collapse
 * state resets the view through rebuild.
 */
#include "gui/items_model.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "gui/filter_rows.h"

namespace cartly {
namespace {

// The quantity shown beside an item's text. A current Mealie item's text is
// Mealie's display, which already writes the amount (fractions included):
// none beside it.
int64_t shownQuantity(const Item& item) {
  return item.details ? 1 : item.quantity;
}

// An empty result means the row has no second line; buildRows takes twoLines from that. Recipes
// Soup and Stew give "for Soup, Stew".
QString recipeLine(const Item& item) {
  if (!item.details || item.details->recipes.empty()) return {};
  QStringList names;
  for (const std::string& name : item.details->recipes) names << QString::fromStdString(name);
  return ItemsModel::tr("for %1").arg(names.join(QStringLiteral(", ")));
}

// The row of `after` that is the one item added to `before`, the other items
// alike and in the same order; -1 for any other change.
int addedRow(const List& before, const List& after) {
  // Example: from A B to A X B the common start ends at 1, B then matches one place further on,
  // and the result is 1. An item appended at the end gives the old size. The result is a source
  // row, not a view row.
  if (after.items.size() != before.items.size() + 1) return -1;
  size_t at = 0;
  while (at < before.items.size() && before.items[at] == after.items[at]) ++at;
  for (size_t i = at; i < before.items.size(); ++i) {
    if (before.items[i] != after.items[i + 1]) return -1;
  }
  return static_cast<int>(at);
}

// Returns a reference, so the empty label has to be a static: buildRows keeps string_views of the
// result beyond the call.
const std::string& labelOf(const Item& item) {
  static const std::string kNone;
  return item.details ? item.details->labelId : kNone;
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
  const Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == KindRole) return static_cast<int>(row.kind);
  // Headers carry source -1, so they must be answered here, before source is used as an index into
  // the list and its parallel vectors.
  if (row.kind != RowKind::kItem) {
    switch (role) {
      case Qt::DisplayRole:
        return row.header;
      case Qt::AccessibleTextRole:
        if (row.kind == RowKind::kSection) return tr("%1 section").arg(row.header);
        return doneCollapsed_ ? tr("%1, collapsed").arg(row.header)
                              : tr("%1, expanded").arg(row.header);
      case ExpandedRole:
        return row.kind == RowKind::kDone && !doneCollapsed_;
      default:
        return {};
    }
  }
  const auto source = static_cast<size_t>(row.source);
  const Item& item = list_.items[source];
  switch (role) {
    case Qt::DisplayRole:
      return texts_[source];
    case Qt::AccessibleTextRole: {
      QString text = texts_[source];
      if (shownQuantity(item) != 1) text = tr("%1, quantity %2").arg(text).arg(item.quantity);
      if (!recipes_[source].isEmpty()) text += QStringLiteral(", ") + recipes_[source];
      return text;
    }
    case Qt::ToolTipRole:
      return recipes_[source].isEmpty() ? texts_[source]
                                        : texts_[source] + QLatin1Char('\n') + recipes_[source];
    case Qt::CheckStateRole:
      return item.checked ? Qt::Checked : Qt::Unchecked;
    case QuantityRole:
      return static_cast<qlonglong>(shownQuantity(item));
    case EditingRole:
      // Compares source rows, so the mark stays with the same list position when filtering or
      // grouping moves its view row.
      return row.source == editingRow_;
    case RecipesRole:
      return recipes_[source];
    case Qt::BackgroundRole:
      // highlighted_ is empty whenever no highlight is running, hence the size check before the
      // lookup.
      if (source < highlighted_.size() && highlighted_[source]) {
        QColor shade = QGuiApplication::palette().color(QPalette::Highlight);
        shade.setAlpha(64);
        return QBrush(shade);
      }
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags ItemsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  switch (kind(index.row())) {
    case RowKind::kSection:
      // Without ItemIsEnabled a section heading cannot become current or take clicks; the Done
      // header below is enabled so that it can be tapped, but it is not checkable.
      return Qt::ItemNeverHasChildren;
    case RowKind::kDone:
      return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    case RowKind::kItem:
      break;
  }
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void ItemsModel::setList(List list) {
  std::vector<QString> texts, recipes;
  texts.reserve(list.items.size());
  recipes.reserve(list.items.size());
  for (const Item& item : list.items) {
    texts.push_back(QString::fromStdString(item.text));
    recipes.push_back(recipeLine(item));
  }
  // Another list is laid out afresh; the same list tells the view only the
  // rows that changed.
  const bool sameList = listKey(list) == listKey(list_) && list.id == list_.id;
  // Has to be worked out before list_ is replaced, since it compares the old list with the new
  // one.
  const int added = sameList ? addedRow(list_, list) : -1;
  const bool wasHighlighted = !highlighted_.empty();
  // The flags are indexed by the old list's positions and would shade the wrong items in the new
  // one. The repaint further down clears shades already drawn.
  highlighted_.clear();
  // From here list_, texts_ and recipes_ are new while rows_ still holds the old layout, whose
  // source numbers belong to the old list. update or rebuild must bring them together again before
  // anyone reads the model.
  Data previous{std::exchange(list_, std::move(list)), std::exchange(texts_, std::move(texts)),
                std::exchange(recipes_, std::move(recipes))};
  if (sameList) {
    update(std::move(previous));
    if (wasHighlighted && !rows_.empty()) {
      emit dataChanged(index(0), index(rowCount() - 1), {Qt::BackgroundRole});
    }
  } else {
    rebuild(true);
  }
  // Sent last, once the rows are in place. The argument is a source row or -1, so a receiver needs
  // viewRow to find it on screen, and that gives -1 if the filter or a collapsed Done section
  // hides it.
  emit listShown(added);
}

qlonglong ItemsModel::quantityShown(int sourceRow) const {
  // An out-of-range row answers 1, the quantity for which nothing is drawn.
  if (sourceRow < 0 || static_cast<size_t>(sourceRow) >= list_.items.size()) return 1;
  return shownQuantity(list_.items[static_cast<size_t>(sourceRow)]);
}

bool ItemsModel::matchesFilter(int sourceRow) const {
  if (sourceRow < 0 || static_cast<size_t>(sourceRow) >= texts_.size()) return false;
  return filter_.isEmpty() ||
         texts_[static_cast<size_t>(sourceRow)].contains(filter_, Qt::CaseInsensitive);
}

// Exchanges the list and its two parallel vectors in one go, so a second call undoes the first.
// update uses it to put the old data back under the old rows while a begin signal is sent.
void ItemsModel::swapData(Data& other) {
  std::swap(list_, other.list);
  std::swap(texts_, other.texts);
  std::swap(recipes_, other.recipes);
}

// Finds the common start and end of the old and new rows and signals what lies between as a move,
// a change in place, or a removal and insertion. previous holds the data the current rows_ were
// built from. The two flags are saved first because buildRows overwrites them.
void ItemsModel::update(Data previous) {
  const bool hadSections = hasSections_, hadRecipeLines = recipeLines_;
  std::vector<Row> rows = buildRows();
  const List& before = previous.list;
  // a is an old row and is looked up in the old list, b a new one in the new list. Source numbers
  // are not compared, so an item merely shifted by an insertion above it counts as unchanged.
  auto same = [&](const Row& a, const Row& b) {
    if (a.kind != b.kind || a.twoLines != b.twoLines) return false;
    if (a.kind != RowKind::kItem) return a.header == b.header;
    return before.items[static_cast<size_t>(a.source)] ==
           list_.items[static_cast<size_t>(b.source)];
  };
  const size_t oldCount = rows_.size(), newCount = rows.size();
  size_t prefix = 0;
  while (prefix < oldCount && prefix < newCount && same(rows_[prefix], rows[prefix])) ++prefix;
  size_t suffix = 0;
  // The suffix may use only rows the prefix left over, so no row is counted twice. Example: A B C
  // D becoming A C D gives prefix 1 and suffix 2, so first is 1, oldLast 1 and newLast 0: one row
  // removed, none inserted.
  while (suffix < oldCount - prefix && suffix < newCount - prefix &&
         same(rows_[oldCount - 1 - suffix], rows[newCount - 1 - suffix])) {
    ++suffix;
  }
  const int first = static_cast<int>(prefix);
  const int oldLast = static_cast<int>(oldCount - suffix) - 1;  // the changed rows, inclusive
  const int newLast = static_cast<int>(newCount - suffix) - 1;
  // One row that moved, the rows between it and its new place unchanged.
  auto movedDown = [&] {  // rows_[first] now sits at newLast
    if (oldLast != newLast || oldLast <= first || !same(rows_[first], rows[newLast])) return false;
    for (int i = first + 1; i <= oldLast; ++i) {
      if (!same(rows_[i], rows[i - 1])) return false;
    }
    return true;
  };
  auto movedUp = [&] {  // rows_[oldLast] now sits at first
    if (oldLast != newLast || oldLast <= first || !same(rows_[oldLast], rows[first])) return false;
    for (int i = first; i < oldLast; ++i) {
      if (!same(rows_[i], rows[i + 1])) return false;
    }
    return true;
  };
  auto heightsKept = [&] {
    if (oldLast != newLast) return false;
    for (int i = first; i <= oldLast; ++i) {
      if (rows_[i].twoLines != rows[i].twoLines) return false;
    }
    return true;
  };
  // Each signal below is given the model as it is at that moment: the old
  // rows over the old list before it, the new ones after.
  if (oldLast < first && newLast < first) {
    // No row looks different, but source numbers may have shifted, so the new rows are still
    // installed.
    setRows(std::move(rows));
  } else if (const bool down = movedDown(); down || movedUp()) {
    // The destination of beginMoveRows is the row to insert before, in the old numbering. Moving
    // row 0 down to row 2 therefore passes 3, which is oldLast + 1; a move up passes first itself.
    swapData(previous);
    beginMoveRows({}, down ? first : oldLast, down ? first : oldLast, {},
                  down ? oldLast + 1 : first);
    swapData(previous);
    setRows(std::move(rows));
    endMoveRows();
  } else if (heightsKept()) {
    // Both ranges are equally long and not empty here, the empty case having been taken above.
    // Naming no roles makes the view reread all of them.
    setRows(std::move(rows));
    emit dataChanged(index(first), index(newLast));
  } else {
    swapData(previous);
    if (oldLast >= first) {
      // Example: A B C becoming A X Y C removes row 1, leaves A C as a complete model in between,
      // then inserts rows 1 to 2. Each begin and end pair must see a row count that matches its
      // announcement.
      beginRemoveRows({}, first, oldLast);
      // The rows kept show the new list alike.
      std::vector<Row> kept(rows.begin(), rows.begin() + first);
      kept.insert(kept.end(), rows.end() - static_cast<long>(suffix), rows.end());
      swapData(previous);
      setRows(std::move(kept));
      endRemoveRows();
      if (newLast >= first) beginInsertRows({}, first, newLast);
    } else {
      beginInsertRows({}, first, newLast);
      swapData(previous);
    }
    setRows(std::move(rows));
    if (newLast >= first) endInsertRows();
  }
  if (hadSections != hasSections_ || hadRecipeLines != recipeLines_) emit shapeChanged();
}

// Sizes viewRows_ by list_, so the list these rows were built from must be in place already. Items
// without a row, filtered out or under a collapsed Done header, keep -1.
void ItemsModel::setRows(std::vector<Row> rows) {
  rows_ = std::move(rows);
  viewRows_.assign(list_.items.size(), -1);
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].source >= 0) viewRows_[static_cast<size_t>(rows_[i].source)] = static_cast<int>(i);
  }
}

// Replaces any earlier highlight, and restarting the timer gives the new one its full time. Rows
// out of range are ignored. The flags are kept by source row, so they follow their items through a
// rebuild.
void ItemsModel::highlight(const std::vector<int>& sourceRows, int forMs) {
  highlighted_.assign(list_.items.size(), false);
  for (int row : sourceRows) {
    if (row >= 0 && static_cast<size_t>(row) < highlighted_.size()) highlighted_[row] = true;
  }
  if (!highlightTimer_) {
    highlightTimer_ = new QTimer(this);
    highlightTimer_->setSingleShot(true);
    connect(highlightTimer_, &QTimer::timeout, this, [this] {
      highlighted_.clear();
      if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {Qt::BackgroundRole});
    });
  }
  highlightTimer_->start(forMs);
  if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {Qt::BackgroundRole});
}

void ItemsModel::setFilter(const QString& text) {
  if (text == filter_) return;
  filter_ = text;
  rebuild(true);
}

void ItemsModel::setGroupBySection(bool on) {
  if (on == groupBySection_) return;
  groupBySection_ = on;
  rebuild(true);
}

void ItemsModel::setDoneCollapsed(bool collapsed) {
  if (collapsed == doneCollapsed_) return;
  doneCollapsed_ = collapsed;
  rebuild(true);
}

void ItemsModel::setEditingRow(int sourceRow) {
  if (sourceRow == editingRow_) return;
  // Looked up before the change so that the row losing the mark is repainted too. Either row may
  // be -1, for no editing or a hidden item, and is then skipped.
  const int was = viewRow(editingRow_);
  editingRow_ = sourceRow;
  for (int row : {was, viewRow(sourceRow)}) {
    if (row >= 0) emit dataChanged(index(row), index(row), {EditingRole});
  }
}

// Reads list_, texts_ and recipes_, which must already belong together, and leaves rows_ alone, so
// callers can compare old and new. It does set hasSections_ and recipeLines_: the first looks at
// the whole list whatever the filter, the second at the rows actually produced.
std::vector<ItemsModel::Row> ItemsModel::buildRows() {
  const std::vector<int> matching = rowsMatching(texts_, filter_);
  std::vector<Row> rows;
  rows.reserve(matching.size() + 2);
  recipeLines_ = false;
  auto addItem = [&](int source) {
    const bool twoLines = !recipes_[static_cast<size_t>(source)].isEmpty();
    rows.push_back(Row{RowKind::kItem, source, {}, twoLines});
    recipeLines_ = recipeLines_ || twoLines;
  };
  hasSections_ = list_.details && std::any_of(list_.items.begin(), list_.items.end(),
                                              [](const Item& i) { return !labelOf(i).empty(); });
  // A list without details keeps its own order: ticked items stay where they are and no headers
  // are added.
  if (!list_.details) {
    for (int source : matching) addItem(source);
    return rows;
  }

  std::vector<int> done;
  if (groupBySection_ && hasSections_) {
    struct Section {
      // Views into the items' own label strings, valid because list_ does not change while the
      // rows are built.
      std::string_view labelId;
      int rank = INT_MAX;  // its place in the list's label order
      QString name;
      std::vector<int> items;
    };
    std::vector<Section> sections;
    std::unordered_map<std::string_view, size_t> sectionOf;
    for (int source : matching) {
      const Item& item = list_.items[static_cast<size_t>(source)];
      if (item.checked) {
        done.push_back(source);
        continue;
      }
      const std::string& label = labelOf(item);
      // The map holds positions rather than pointers, since sections may reallocate as it grows. A
      // label already met leaves added false and at pointing to its existing section.
      auto [at, added] = sectionOf.emplace(label, sections.size());
      if (added) sections.push_back(Section{label, INT_MAX, QString(), {}});
      Section& section = sections[at->second];
      // The first non-empty title among the section's unticked, matching items names it.
      if (section.name.isEmpty()) section.name = QString::fromStdString(item.title);
      section.items.push_back(source);
    }
    const std::vector<std::string>& order = list_.details->labelOrder;
    for (Section& section : sections) {
      if (section.labelId.empty()) continue;
      auto known = std::find(order.begin(), order.end(), section.labelId);
      // Labels missing from the order keep INT_MAX and so sort after the known ones.
      if (known != order.end()) section.rank = static_cast<int>(known - order.begin());
    }
    // Unlabelled items first, as Mealie's own page shows them.
    std::stable_sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) {
      return std::pair(!a.labelId.empty(), a.rank) < std::pair(!b.labelId.empty(), b.rank);
    });
    for (const Section& section : sections) {
      QString name = section.labelId.empty() ? tr("No Label") : section.name;
      if (name.isEmpty()) name = tr("Unnamed section");
      rows.push_back(Row{RowKind::kSection, -1, std::move(name), false});
      for (int source : section.items) addItem(source);
    }
  } else {
    for (int source : matching) {
      if (list_.items[static_cast<size_t>(source)].checked) {
        done.push_back(source);
      } else {
        addItem(source);
      }
    }
  }
  // Counts the ticked items that pass the filter, collapsed or not: with five ticked and two
  // matching, the header reads "Done (2)".
  if (!done.empty()) {
    rows.push_back(
        Row{RowKind::kDone, -1, tr("Done (%n)", nullptr, static_cast<int>(done.size())), false});
    if (!doneCollapsed_) {
      for (int source : done) addItem(source);
    }
  }
  return rows;
}

// For changes that leave the list itself alone, so no old data has to be swapped back. The new
// rows are built before beginResetModel, while the view still sees the old ones.
void ItemsModel::rebuild(bool forceReset) {
  const bool hadSections = hasSections_, hadRecipeLines = recipeLines_;
  std::vector<Row> rows = buildRows();
  // Rows keep their height while their kinds and second lines stay; any
  // other change lays the view out again.
  auto sameShape = [&] {
    if (rows.size() != rows_.size()) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind != rows_[i].kind || rows[i].twoLines != rows_[i].twoLines) return false;
    }
    return true;
  };
  const bool reset = forceReset || !sameShape();
  if (reset) beginResetModel();
  setRows(std::move(rows));
  if (reset) {
    endResetModel();
  } else if (const int count = rowCount(); count > 0) {
    emit dataChanged(index(0), index(count - 1),
                     {Qt::DisplayRole, Qt::CheckStateRole, QuantityRole, EditingRole, RecipesRole,
                      ExpandedRole});
  }
  if (hadSections != hasSections_ || hadRecipeLines != recipeLines_) emit shapeChanged();
}

// Gives -1 for a header as well as for a row out of range, so callers must check before using it
// as an item position.
int ItemsModel::sourceRow(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return -1;
  return rows_[static_cast<size_t>(row)].source;
}

int ItemsModel::viewRow(int sourceRow) const {
  if (sourceRow < 0 || static_cast<size_t>(sourceRow) >= viewRows_.size()) return -1;
  return viewRows_[static_cast<size_t>(sourceRow)];
}

ItemsModel::RowKind ItemsModel::kind(int row) const {
  // An out-of-range row answers kItem, so that result alone does not prove the row exists.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return RowKind::kItem;
  return rows_[static_cast<size_t>(row)].kind;
}

}  // namespace cartly
