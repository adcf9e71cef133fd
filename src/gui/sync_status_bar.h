// The window's status bar: the sync state (working offline, not connected,
// connecting with a busy indicator, online, or offline since a time), how
// many saved changes are still being written and wait to be sent, when the
// last synchronisation succeeded ("synced 2 min ago", kept current, and only
// while no failure followed it), the last failure in plain words (a click
// shows its technical details) and passing notices, and how many changes
// were set aside (a click asks for their dialog: setAsideClicked). A text cut
// short for the width has its whole in a tooltip; a click on a notice shows
// it whole. It opens no dialog but the details of the error or notice.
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
  // "Working offline", "Not connected", "Connecting…", "Online", "Offline",
  // or "Offline since 14:02" (a time of another day with its date).
  static QString stateText(SyncState state,
                           std::optional<std::chrono::system_clock::time_point> since = {});
  // "saving 1 change…", "saving 3 changes…"; empty for none.
  static QString savingText(int changes);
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
  void showNoticeDetails();
  // The error's or the warning's place: what it shows, or null.
  const UserError* shownError() const;
  // Opens (or raises) the details box with `summary` and `details`.
  void openDetails(const QString& summary, const QString& details);

  SyncStatus status_;
  std::optional<UserError> warning_;
  QProgressBar* busy_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* saving_ = nullptr;
  QLabel* waiting_ = nullptr;
  QLabel* synced_ = nullptr;
  QToolButton* setAside_ = nullptr;  // shown while changes are set aside
  QToolButton* error_ = nullptr;     // its text elided to its width
  QLabel* notice_ = nullptr;         // its text elided to its width; clickable
  QTimer* agoTimer_ = nullptr;
  QTimer* noticeTimer_ = nullptr;
  QPointer<QMessageBox> details_;
};

}  // namespace cartly
