// The window's status bar: whether synchronisation is off, connecting (with a
// busy indicator) or on, how many saved changes wait to be sent, when the
// last synchronisation succeeded ("synced 2 min ago", kept current), the last
// failure in plain words (a click shows its technical details) and passing
// notices, and how many changes were set aside (a click asks for their
// dialog: setAsideClicked). It opens no dialog but the error's details.
#pragma once

#include <QPointer>
#include <QStatusBar>
#include <chrono>

#include "session/status.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QTimer;
class QToolButton;

namespace cartly {

class SyncStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit SyncStatusBar(QWidget* parent = nullptr);

  void setStatus(const SyncStatus& status);
  // Gives the error its warning icon from the style (which asks the icon
  // theme: slow the first time, so the window does it once shown).
  void loadIcons();
  // Shows `text` beside the status for a while (in the error's place).
  void showNotice(const QString& text);
  // Takes the notice away now.
  void clearNotice();
  // A failure that is not about synchronisation (the local storage): shown
  // where the sync error goes until the window closes.
  void setPermanentWarning(const UserError& warning);

  // "synced just now", "synced 2 min ago", "synced 3 h ago", "synced 2 days
  // ago": how long before `now` the time `then` was.
  static QString syncedAgo(std::chrono::system_clock::time_point then,
                           std::chrono::system_clock::time_point now);
  // "Offline", "Connecting…", "Online".
  static QString stateText(SyncState state);
  // "1 change waiting", "3 changes waiting"; empty for none.
  static QString waitingText(int changes);
  // "1 change set aside", "3 changes set aside"; empty for none.
  static QString setAsideText(int changes);

 signals:
  // The user clicked the count of changes set aside.
  void setAsideClicked();

 private:
  void refreshAgo();
  void showDetails();

  SyncStatus status_;
  std::optional<UserError> warning_;
  QProgressBar* busy_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* waiting_ = nullptr;
  QLabel* synced_ = nullptr;
  QToolButton* setAside_ = nullptr;  // shown while changes are set aside
  QToolButton* error_ = nullptr;
  QLabel* notice_ = nullptr;
  QTimer* agoTimer_ = nullptr;
  QTimer* noticeTimer_ = nullptr;
  QPointer<QMessageBox> details_;
};

}  // namespace cartly
