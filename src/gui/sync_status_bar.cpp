/*
 * Turns a sync status into a row of labels and buttons and lends the error's place in it to
 * passing notices. setStatus() stores a status and redraws from it; the constructor and
 * setPermanentWarning() go through it too. showNotice() hides the error button, setStatus() keeps
 * its text current meanwhile, and clearNotice(), called directly or by a timer, brings it back. A
 * second timer renews the age of the last synchronisation between statuses. Clicks on error or
 * notice end in openDetails().
 */
#include "gui/sync_status_bar.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "gui/messages.h"

namespace cartly {

namespace {

QLabel* newLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A label that draws a text too long for it cut with an ellipsis; text()
// keeps the whole of it. A click runs `clicked`.
class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> clicked;

 protected:
  // Replaces QLabel's own painting. The cut is worked out anew at each paint from the current
  // width, so a resize needs no extra handling, and visualAlignment() mirrors left and right for
  // right-to-left layouts.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A press dragged off the label before release counts as no click, and an empty `clicked` is
    // skipped because calling it would throw.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        clicked) {
      clicked();
    }
    QLabel::mouseReleaseEvent(event);
  }
};

// A tool button whose text is drawn cut with an ellipsis when the button is
// narrower than the text; text() keeps the whole of it.
class ElidingButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // What the button needs beside its text: the icon, the margins.
    const int besides = sizeHint().width() - fontMetrics().horizontalAdvance(option.text);
    // With a size hint of 180 and a text 140 wide, 40 go to the icon and margins; a button 100
    // wide then leaves 60 for the text. The hint still follows the whole text, as only the
    // option's copy is cut.
    option.text = fontMetrics().elidedText(option.text, Qt::ElideRight, width() - besides);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
  }
};

}  // namespace

SyncStatusBar::SyncStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("syncStatus"));
  setSizeGripEnabled(false);
  busy_ = new QProgressBar(this);
  busy_->setObjectName(QStringLiteral("syncBusy"));
  busy_->setRange(0, 0);  // turns without a known end
  busy_->setTextVisible(false);
  busy_->setMaximumWidth(48);
  busy_->setMaximumHeight(fontMetrics().height() * 2 / 3);
  busy_->setAccessibleName(tr("Connecting"));
  busy_->hide();
  state_ = newLabel("syncState", this);
  saving_ = newLabel("changesSaving", this);
  waiting_ = newLabel("changesWaiting", this);
  synced_ = newLabel("lastSynced", this);
  setAside_ = new QToolButton(this);
  setAside_->setObjectName(QStringLiteral("changesSetAside"));
  setAside_->setAutoRaise(true);
  setAside_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setAside_->setToolTip(tr("Changes that could not be sent. Click to try them again or discard."));
  setAside_->hide();
  error_ = new ElidingButton(this);
  error_->setObjectName(QStringLiteral("syncError"));
  error_->setAutoRaise(true);
  error_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  error_->hide();
  auto* notice = new ElidingLabel(this);
  notice->clicked = [this] { showNoticeDetails(); };
  notice_ = notice;
  notice_->setObjectName(QStringLiteral("notice"));
  notice_->setTextFormat(Qt::PlainText);
  notice_->setCursor(Qt::PointingHandCursor);
  // Long notices end in an ellipsis at the window's edge rather than
  // widening it; the whole text is in the tooltip and a click away.
  notice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  notice_->hide();
  addWidget(busy_);
  addWidget(state_);
  addWidget(saving_);
  addWidget(waiting_);
  addWidget(synced_);
  addWidget(setAside_);
  addWidget(error_, 1);
  addWidget(notice_, 1);

  agoTimer_ = new QTimer(this);
  agoTimer_->setInterval(std::chrono::seconds(15));
  connect(agoTimer_, &QTimer::timeout, this, &SyncStatusBar::refreshAgo);
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  noticeTimer_->setInterval(std::chrono::seconds(8));
  connect(noticeTimer_, &QTimer::timeout, this, &SyncStatusBar::clearNotice);
  connect(error_, &QToolButton::clicked, this, &SyncStatusBar::showDetails);
  connect(setAside_, &QToolButton::clicked, this, &SyncStatusBar::setAsideClicked);
  // Comes last: it uses the widgets above as well as agoTimer_, and gives the bar its first texts
  // from the initial status.
  setStatus(status_);
}

QString SyncStatusBar::stateText(SyncState state,
                                 std::optional<std::chrono::system_clock::time_point> since) {
  switch (state) {
    case SyncState::kWorkingOffline:
      return tr("Working offline");
    case SyncState::kNotConnected:
      return tr("Not connected");
    case SyncState::kConnecting:
      return tr("Connecting…");
    case SyncState::kOnline:
      return tr("Online");
    case SyncState::kOffline: {
      if (!since) return tr("Offline");
      const QDateTime when = QDateTime::fromMSecsSinceEpoch(
          std::chrono::duration_cast<std::chrono::milliseconds>(since->time_since_epoch()).count());
      // To the minute, in the locale's order; some short forms carry seconds.
      const QLocale locale;
      QString time = locale.timeFormat(QLocale::ShortFormat);
      time.remove(QStringLiteral(":ss"));
      if (when.date() == QDate::currentDate()) {
        return tr("Offline since %1").arg(locale.toString(when.time(), time));
      }
      return tr("Offline since %1")
          .arg(locale.toString(when, locale.dateFormat(QLocale::ShortFormat) + u' ' + time));
    }
  }
  return {};
}

// Zero and negative counts give an empty text, matching setStatus(), which hides the label for
// them. One change has a string of its own, so it can be translated apart from the plural.
QString SyncStatusBar::savingText(int changes) {
  if (changes <= 0) return {};
  return changes == 1 ? tr("saving 1 change…") : tr("saving %1 changes…").arg(changes);
}

QString SyncStatusBar::waitingText(int changes) {
  if (changes <= 0) return {};
  return changes == 1 ? tr("1 change waiting") : tr("%1 changes waiting").arg(changes);
}

QString SyncStatusBar::setAsideText(int changes) {
  if (changes <= 0) return {};
  return changes == 1 ? tr("1 change set aside") : tr("%1 changes set aside").arg(changes);
}

// Units are cut down, not rounded: 119 minutes read "1 h ago", and 47 hours (2820 minutes, 2820 /
// 1440 = 1) read "1 day ago". A `then` later than `now`, as after the clock was set back, gives a
// negative age and reads "synced just now".
QString SyncStatusBar::syncedAgo(std::chrono::system_clock::time_point then,
                                 std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto age = duration_cast<minutes>(now - then).count();
  if (age < 1) return tr("synced just now");
  if (age < 60) return tr("synced %1 min ago").arg(age);
  if (age < 24 * 60) return tr("synced %1 h ago").arg(age / 60);
  const auto days = age / (24 * 60);
  return days == 1 ? tr("synced 1 day ago") : tr("synced %1 days ago").arg(days);
}

// Until this runs, both buttons show their text alone. ElidingButton asks for its size hint at
// each paint, so the icon's room is taken off the text once it is there.
void SyncStatusBar::loadIcons() {
  error_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  setAside_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
}

void SyncStatusBar::setStatus(const SyncStatus& status) {
  status_ = status;
  busy_->setVisible(status.state == SyncState::kConnecting);
  state_->setText(stateText(status.state, status.offlineSince));
  saving_->setText(savingText(status.changesSaving));
  saving_->setVisible(status.changesSaving > 0);
  waiting_->setText(waitingText(status.changesWaiting));
  waiting_->setVisible(status.changesWaiting > 0);
  setAside_->setText(setAsideText(status.changesSetAside));
  setAside_->setVisible(status.changesSetAside > 0);
  refreshAgo();
  const UserError* shown = shownError();
  if (shown != nullptr) {
    const QString text = Messages::errorText(*shown);
    // Set even while a notice hides the button, since clearNotice() only makes it visible again
    // and doesn't renew its text.
    error_->setText(text);
    error_->setToolTip(tr("%1\nClick for the details.").arg(text));
  } else {
    error_->setText({});
    error_->setToolTip({});
  }
  // isHidden() tells of the notice's own state; isVisible() would also be false while the window
  // is not yet shown, and would let both appear.
  error_->setVisible(shown != nullptr && notice_->isHidden());
}

void SyncStatusBar::setPermanentWarning(const UserError& warning) {
  warning_ = warning;
  setStatus(status_);
}

// The sync error goes before the warning, which reappears when a later status has no error. The
// pointer leads into status_ or warning_, so it holds only until that member is next assigned.
const UserError* SyncStatusBar::shownError() const {
  return status_.lastError ? &*status_.lastError : warning_ ? &*warning_ : nullptr;
}

void SyncStatusBar::refreshAgo() {
  // "synced" tells of the last attempt only when it succeeded.
  if (status_.lastSynced && !status_.lastError) {
    synced_->setText(syncedAgo(*status_.lastSynced, std::chrono::system_clock::now()));
    synced_->show();
    // start() on a running timer would begin its interval anew, so frequent statuses could keep it
    // from firing.
    if (!agoTimer_->isActive()) agoTimer_->start();
  } else {
    synced_->clear();
    synced_->hide();
    agoTimer_->stop();
  }
}

void SyncStatusBar::showNotice(const QString& text) {
  notice_->setText(text);
  notice_->setToolTip(text);
  notice_->show();
  error_->hide();  // the notice takes the error's place for a while
  // Restarts the count when a notice is already up, so a new text gets its full eight seconds.
  noticeTimer_->start();
}

void SyncStatusBar::clearNotice() {
  noticeTimer_->stop();
  notice_->hide();
  notice_->clear();
  error_->setVisible(status_.lastError || warning_);
}

void SyncStatusBar::showDetails() {
  const UserError* shown = shownError();
  if (shown == nullptr) return;
  openDetails(Messages::errorText(*shown), Messages::errorDetails(*shown));
}

void SyncStatusBar::showNoticeDetails() {
  if (notice_->text().isEmpty()) return;
  openDetails(notice_->text(), QString());
}

void SyncStatusBar::openDetails(const QString& summary, const QString& details) {
  // WA_DeleteOnClose deletes the box when the user closes it, and the QPointer then turns null, so
  // the next click builds a new one. While it is open, a further click replaces its texts and
  // raises it. Its text stays when the notice itself has timed out.
  if (!details_) {
    details_ = new QMessageBox(QMessageBox::Warning, tr("Details"), QString(), QMessageBox::Close,
                               window());
    details_->setObjectName(QStringLiteral("errorDetails"));
    details_->setAttribute(Qt::WA_DeleteOnClose);
    details_->setWindowModality(Qt::NonModal);
  }
  details_->setText(summary);
  details_->setInformativeText(details);
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  details_->show();
  details_->raise();
}

}  // namespace cartly
