// The lists shown in the sidebar, one row each, as a flat model for a
// virtual view: the view asks for rows only as it paints them. The model
// keeps its own copy (the window hands it the session's rows on a change),
// shows the rows whose name holds the filter, and marks the chosen list.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <string>
#include <vector>

#include "lists/lists.h"
#include "session/observer.h"

namespace cartly {

class ListsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    // True on the row of the chosen list.
    SelectedRole = Qt::UserRole + 1,
    // What tells the row apart from others of its name besides its items:
    // when the server made it, to the minute ("created …"), or that it
    // hasn't yet; empty for a name no other list has.
    DetailRole,
    // The number of items not ticked yet.
    CountRole,
    // The first few of those, as a line to recognise the list by ("milk,
    // eggs, bread"); a word for a list with none.
    PreviewRole,
    // True for a list the server hasn't seen yet.
    UnsentRole,
  };

  explicit ListsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows `rows`: a new row count resets the view, the same count only
  // repaints the rows in sight.
  void setRows(std::vector<ListRow> rows);
  // Shows only the rows whose name holds `text`, ignoring case; empty shows all.
  void setFilter(const QString& text);
  // Brings the row of `list` (by its listKey) up to date with it: its
  // counts, first items and unsent mark, as the shown list changes under the
  // user's hands between two of the session's row updates. A list without a
  // row does nothing.
  void updateList(const List& list);
  // Marks the row of key `key` as the chosen list (none when no row is).
  void setSelected(const std::string& key);

  // The key of the list on view row `row`; empty when there is no such row.
  std::string keyAt(int row) const;
  int listCount() const { return static_cast<int>(lists_.size()); }

 private:
  std::vector<ListRow> lists_;
  std::vector<QString> texts_;     // the names
  std::vector<QString> details_;   // DetailRole of each
  std::vector<QString> previews_;  // PreviewRole of each
  std::vector<QString> tips_;      // the tooltips
  std::vector<int> rows_;          // the lists' indices in view order
  QString filter_;
  std::string selected_;
};

}  // namespace cartly
