// The lists sidebar: the entry and add button for a new list in a row across
// the top, and the virtual view of the lists below (name, open items, a mark
// for what the server hasn't seen), with a hint while it has none.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace cartly {

class HintListView;
class ListRowDelegate;
class ListsModel;

class ListsPane : public QWidget {
  Q_OBJECT
 public:
  ListsPane(ListsModel* model, QWidget* parent = nullptr);

  // The view's hint: how to start a list while there is none (`noLists`),
  // or that none matches `filter`.
  void showHint(bool noLists, const QString& filter);

  QLineEdit* addList = nullptr;
  QToolButton* addListButton = nullptr;
  HintListView* lists = nullptr;
  ListRowDelegate* rows = nullptr;
};

}  // namespace cartly
