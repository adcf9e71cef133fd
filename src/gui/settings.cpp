#include "gui/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "base/log.h"
#include "gui/app_id.h"
#include "gui/secret_store.h"

namespace cartly {

void registerAppIdentity() {
  // No organisation: the identifier alone names the data directory
  // (~/.local/share/<id>) and the settings directory (~/.config/<id>).
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setOrganizationDomain(QString());
  QCoreApplication::setApplicationName(QString::fromLatin1(kAppId));
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kAppName));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
}

Settings::Settings()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QString::fromLatin1(kAppId),
                                            QStringLiteral("settings"))) {}

Status Settings::readable() const {
  switch (settings_->status()) {
    case QSettings::NoError:
      return {};
    case QSettings::AccessError:
      return fail(errorf("cannot read settings file {}", settings_->fileName().toStdString()));
    case QSettings::FormatError:
      return fail(errorf("settings file {} is malformed", settings_->fileName().toStdString()));
  }
  return {};
}

Status Settings::flush() {
  settings_->sync();
  if (settings_->status() != QSettings::NoError) {
    return fail(errorf("cannot write settings file {}", settings_->fileName().toStdString()));
  }
  // The settings name the server and the user: for the user's eyes only.
  const QString file = settings_->fileName();
  makeOwnerOnly(QFileInfo(file).absolutePath(), true);
  makeOwnerOnly(file, false);
  return {};
}

void makeOwnerOnly(const QString& path, bool folder) {
  const QFileInfo info(path);
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
  if (!info.exists() || !(info.permissions() & others)) return;
  QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (folder) owner |= QFileDevice::ExeOwner;
  if (!QFile::setPermissions(path, owner)) logf("making {} private failed", path.toStdString());
}

Result<QString> Settings::text(const char* key) const {
  CARTLY_RETURN_IF_ERROR(readable());
  return settings_->value(QString::fromLatin1(key), QString()).toString();
}

Result<bool> Settings::boolean(const char* key, bool defaultValue) const {
  CARTLY_RETURN_IF_ERROR(readable());
  const QVariant v = settings_->value(QString::fromLatin1(key));
  if (!v.isValid()) return defaultValue;
  // IniFormat gives strings back; accept only what a boolean writes.
  const QString s = v.toString().trimmed().toLower();
  if (s == QLatin1String("true")) return true;
  if (s == QLatin1String("false")) return false;
  return fail(errorf("setting {} holds {:?}, not a boolean", key, v.toString().toStdString()));
}

Result<int> Settings::integer(const char* key, int defaultValue) const {
  CARTLY_RETURN_IF_ERROR(readable());
  const QVariant v = settings_->value(QString::fromLatin1(key));
  if (!v.isValid()) return defaultValue;
  bool ok = false;
  const int n = v.toString().trimmed().toInt(&ok);
  if (!ok) {
    return fail(errorf("setting {} holds {:?}, not a number", key, v.toString().toStdString()));
  }
  return n;
}

Status Settings::setText(const char* key, const QString& value) {
  settings_->setValue(QString::fromLatin1(key), value);
  return flush();
}

Status Settings::setBoolean(const char* key, bool value) {
  settings_->setValue(QString::fromLatin1(key), value);
  return flush();
}

Status Settings::setInteger(const char* key, int value) {
  settings_->setValue(QString::fromLatin1(key), value);
  return flush();
}

void SecretBinding::set(const QString& value) {
  value_ = value;
  store_.write(value);
}

}  // namespace cartly
