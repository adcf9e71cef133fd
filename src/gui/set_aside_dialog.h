// The changes set aside: each with its list's name, why it was set aside
// and what the kept copy changes, and the buttons that try one again or
// discard it (after a confirmation, as the edit is then lost). It only shows
// and asks; the window hands the requests to the session and gives the
// dialog the changes again after each.
#pragma once

#include <QDialog>
#include <QPointer>
#include <vector>

#include "sync/db.h"

class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;

namespace cartly {

class SetAsideDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SetAsideDialog(QWidget* parent = nullptr);

  // Shows `changes`, keeping the selection on the same change while it is
  // still there.
  void setChanges(const std::vector<SetAsideChange>& changes);

  // What the kept copy changes, one line each: "+ cake" for an item added or
  // whose text changed, "− bread" for one removed, "✓ milk" and "○ milk" for
  // a tick set or taken back; at most `limit` lines and then "and N more".
  // Without the server's copy, the kept list's item count; without either,
  // that nothing was kept.
  static QStringList describeChange(const SetAsideChange& change, int limit = 6);

 signals:
  void tryAgainRequested(const QString& id);
  // Sent once the user confirmed.
  void discardRequested(const QString& id);

 private:
  // The change of the selected row; null for none.
  const SetAsideChange* selected() const;
  void updateButtons();
  void confirmDiscard();

  std::vector<SetAsideChange> changes_;
  QLabel* intro_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* tryAgain_ = nullptr;
  QPushButton* discard_ = nullptr;
  QPointer<QMessageBox> confirm_;
};

}  // namespace cartly
