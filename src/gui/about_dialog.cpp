/*
 * Fixes the title, text and icon at construction and rebuilds the version lines on each showing,
 * so the server's line appears or goes with the argument of that call.
 */
#include "gui/about_dialog.h"

#include "base/version.h"

namespace cartly {

AboutDialog::AboutDialog(const QIcon& icon, QWidget* parent)
    : ModelessMessageBox(QMessageBox::Information, tr("About"),
                         tr("Cartly\nA native front-end for your\nMealie shopping lists"),
                         QMessageBox::Ok, parent, "aboutDialog") {
  setIconPixmap(icon.pixmap(64, 64));
}

void AboutDialog::showVersions(const QString& serverVersion) {
  // The length is passed along, so the number needs no terminating null.
  QString info =
      tr("Version %1")
          .arg(QString::fromLatin1(VersionNumber.data(), qsizetype(VersionNumber.size())));
  if (!serverVersion.isEmpty()) info += tr("\nConnected to Mealie %1").arg(serverVersion);
  setInformativeText(info);
  show();
  raise();
}

}  // namespace cartly
