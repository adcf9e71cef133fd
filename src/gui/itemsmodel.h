// The items of the shown list as a flat model for a virtual view: row i is
// item i, shown by its text and tick. The model keeps its own copy of the
// list; the window hands it the session's list whenever that changes.
#pragma once

#include <QAbstractListModel>

#include "lists/lists.h"

namespace cartly {

class ItemsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit ItemsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows `list`: a new row count resets the view, the same count only
  // repaints the rows in sight.
  void setList(List list);

 private:
  List list_;
};

}  // namespace cartly
