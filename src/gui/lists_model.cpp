/*
 * Feeds the lists sidebar. setRows turns each ListRow into finished texts, kept in vectors
 * parallel to lists_, and rows_ maps a view row to an index into all of them. A filter rewrites
 * only rows_, so every access by view row goes through that map first. updateList refreshes a
 * single row between whole updates, and setSelected stores a key instead of a row, so the mark
 * survives new rows and filtering.
 */
#include "gui/lists_model.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <utility>

#include "gui/english_plurals.h"
#include "gui/filter_rows.h"

namespace cartly {

namespace {

// The server's creation time in the user's own words; the text as it came
// when it isn't a date.
QString createdText(const std::string& createdAt) {
  const QString text = QString::fromStdString(createdAt);
  QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!when.isValid()) return text;
  // Mealie writes its times in UTC, without saying so on some versions.
  if (when.timeSpec() == Qt::LocalTime)
    when = QDateTime(when.date(), when.time(), QTimeZone::utc());
  // Two lists made in the same minute are told apart by their items; the
  // seconds would only be noise.
  QString minutes = QLocale().timeFormat(QLocale::ShortFormat);
  // Turns a format such as "h:mm:ss AP" into "h:mm AP"; one without seconds passes unchanged.
  minutes.remove(QStringLiteral(":ss"));
  // Converted as a whole before date and time are split, since the day can change too: 23:30 UTC
  // is 01:30 on the next day two hours further east.
  const QDateTime local = when.toLocalTime();
  return QLocale().toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         QLocale().toString(local.time(), minutes);
}

QString previewText(const ListRow& list) {
  if (list.firstItems.empty()) {
    // Without first items nothing is open, and the total tells a list with no items from one whose
    // items are all ticked.
    return list.itemCount == 0 ? ListsModel::tr("Empty") : ListsModel::tr("Everything ticked");
  }
  QStringList texts;
  for (const std::string& text : list.firstItems) texts << QString::fromStdString(text);
  QString preview = texts.join(QStringLiteral(", "));
  // With 5 open items and 3 in the preview the line ends in an ellipsis; with 3 open items it
  // doesn't.
  if (list.openCount > list.firstItems.size()) preview += QStringLiteral(", …");
  return preview;
}

}  // namespace

ListsModel::ListsModel(QObject* parent) : QAbstractListModel(parent) {
  // Done here so that it has run before setRows or data asks tr for a text with %n.
  installEnglishPlurals();
}

int ListsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ListsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  // With rows_ holding 0, 2 and 5, view row 1 shows lists_[2] and the texts at the same index.
  const auto source = static_cast<size_t>(rows_[static_cast<size_t>(index.row())]);
  switch (role) {
    case Qt::DisplayRole:
      return texts_[source];
    case Qt::ToolTipRole:
      return tips_[source];
    case Qt::AccessibleTextRole: {
      const ListRow& list = lists_[source];
      QStringList parts{texts_[source],
                        tr("%n open item(s)", nullptr, static_cast<int>(list.openCount)),
                        previews_[source]};
      if (!details_[source].isEmpty()) parts << details_[source];
      if (list.unsent) parts << tr("not sent yet");
      return parts.join(QStringLiteral(", "));
    }
    case DetailRole:
      return details_[source];
    case CountRole:
      return static_cast<qulonglong>(lists_[source].openCount);
    case PreviewRole:
      return previews_[source];
    case UnsentRole:
      return lists_[source].unsent;
    case SelectedRole:
      // An empty selected_ stands for no chosen list, so it must not match a row whose key is
      // empty.
      return !selected_.empty() && lists_[source].key == selected_;
    default:
      return {};
  }
}

Qt::ItemFlags ListsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// Everything is prepared in local vectors first, so the model changes in one step between the
// signals, and the vectors keep equal lengths and order.
void ListsModel::setRows(std::vector<ListRow> lists) {
  std::vector<QString> texts, details, previews, tips;
  texts.reserve(lists.size());
  details.reserve(lists.size());
  previews.reserve(lists.size());
  tips.reserve(lists.size());
  for (const ListRow& list : lists) {
    QString name = QString::fromStdString(list.name);
    previews.push_back(previewText(list));
    if (!list.sharedName) {
      details.emplace_back();
      tips.push_back(name);
    } else {
      const QString count = tr("%n open item(s)", nullptr, static_cast<int>(list.openCount));
      details.push_back(list.createdAt.empty() ? tr("not on the server yet")
                                               : tr("created %1").arg(createdText(list.createdAt)));
      // Uses the preview and detail just pushed for this same list, so both pushes must come
      // before it.
      tips.push_back(tr("%1: %2 (%3), %4").arg(name, count, previews.back(), details.back()));
    }
    // Moved last, because the tooltip still needs the name.
    texts.push_back(std::move(name));
  }
  std::vector<int> rows = rowsMatching(texts, filter_);
  // Compares the rows that pass the filter, not the lists: going from 10 lists to 12 with 3
  // matches both times needs no reset.
  const bool reset = rows.size() != rows_.size();
  if (reset) beginResetModel();
  lists_ = std::move(lists);
  texts_ = std::move(texts);
  details_ = std::move(details);
  previews_ = std::move(previews);
  tips_ = std::move(tips);
  rows_ = std::move(rows);
  if (reset) {
    endResetModel();
    return;
  }
  const int count = rowCount();
  // No roles are named, which tells the view that all of them may have changed.
  if (count > 0) emit dataChanged(index(0), index(count - 1));
}

void ListsModel::setFilter(const QString& text) {
  // An unchanged filter must not reset the view, which would lose its current row.
  if (text == filter_) return;
  beginResetModel();
  filter_ = text;
  rows_ = rowsMatching(texts_, filter_);
  endResetModel();
}

void ListsModel::updateList(const List& list) {
  const std::string key = listKey(list);
  const auto found = std::ranges::find(lists_, key, &ListRow::key);
  if (found == lists_.end()) return;
  // As the session's rows count them: the open items and the first few.
  constexpr size_t kFirstItems = 3;
  // Worked out on a copy, so that an update that changes nothing can be recognised below and
  // repaints nothing.
  ListRow row = *found;
  row.itemCount = list.items.size();
  row.openCount = 0;
  row.firstItems.clear();
  for (const Item& item : list.items) {
    if (item.checked) continue;
    ++row.openCount;
    if (row.firstItems.size() < kFirstItems) row.firstItems.push_back(item.text);
  }
  if (row == *found) return;
  const auto source = static_cast<size_t>(found - lists_.begin());
  lists_[source] = std::move(row);
  previews_[source] = previewText(lists_[source]);
  const auto shown = std::ranges::find(rows_, static_cast<int>(source));
  // A list hidden by the filter has its data updated, but there is no view row to signal.
  if (shown == rows_.end()) return;
  const QModelIndex at = index(static_cast<int>(shown - rows_.begin()));
  emit dataChanged(at, at);
}

void ListsModel::setSelected(const std::string& key) {
  if (key == selected_) return;
  selected_ = key;
  const int count = rowCount();
  // The row losing the mark and the one gaining it both need a repaint; signalling the whole range
  // saves looking them up.
  if (count > 0) emit dataChanged(index(0), index(count - 1), {SelectedRole});
}

std::string ListsModel::keyAt(int row) const {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  return lists_[static_cast<size_t>(rows_[static_cast<size_t>(row)])].key;
}

}  // namespace cartly
