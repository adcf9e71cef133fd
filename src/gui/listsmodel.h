// The names shown in the Lists tab, one row each, as a flat model for a
// virtual view: the view asks for rows only as it paints them.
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

  // The names; change them through names(), then call refresh().
  std::vector<std::string>& names() { return names_; }
  const std::vector<std::string>& names() const { return names_; }
  // Tells the view what changed since the last refresh.
  void refresh();

 private:
  std::vector<std::string> names_;
  int shownRows_ = 0;  // the row count the view last learnt of
};

}  // namespace cartly
