// The names shown in the Lists tab, one row each, as a flat model for a
// virtual view: the view asks for rows only as it paints them. The model
// keeps its own copy (the window hands it the session's names on a change),
// shows the names that hold the filter, and marks the chosen list.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <string>
#include <vector>

namespace cartly {

class ListsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    // True on the row of the chosen list.
    SelectedRole = Qt::UserRole + 1,
  };

  explicit ListsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows `names`: a new row count resets the view, the same count only
  // repaints the rows in sight.
  void setNames(std::vector<std::string> names);
  // Shows only the names that hold `text`, ignoring case; empty shows all.
  void setFilter(const QString& text);
  // Marks the row named `name` as the chosen list (none when no row is).
  void setSelected(const std::string& name);

  // The name on view row `row`; empty when there is no such row.
  std::string nameAt(int row) const;
  int nameCount() const { return static_cast<int>(names_.size()); }

 private:
  std::vector<std::string> names_;
  std::vector<QString> texts_;
  std::vector<int> rows_;  // the names' indices in view order
  QString filter_;
  std::string selected_;
};

}  // namespace cartly
