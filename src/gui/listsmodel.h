// The names shown in the Lists tab, one row each, as a flat model for a
// virtual view: the view asks for rows only as it paints them. The model
// keeps its own copy; the window hands it the session's names on a change.
#pragma once

#include <QAbstractListModel>
#include <string>
#include <vector>

namespace cartly {

class ListsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit ListsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows `names`: a new row count resets the view, the same count only
  // repaints the rows in sight.
  void setNames(std::vector<std::string> names);

 private:
  std::vector<std::string> names_;
};

}  // namespace cartly
