// The items of the shown list (the window's copy of it) as a flat model for
// a virtual view: row i is item i, shown by its text and tick.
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

  // The shown list; change it through list(), then call refresh().
  List& list() { return list_; }
  const List& list() const { return list_; }
  // Tells the view what changed since the last refresh: a new row count
  // resets the view, the same count only repaints the rows in sight.
  void refresh();

 private:
  List list_;
  int shownRows_ = 0;  // the row count the view last learnt of
};

}  // namespace cartly
