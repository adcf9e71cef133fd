/*
 * Reads and writes typed settings in one INI file, and hands a changed password to the secret
 * store. Reads go through stored(), which for view state asks the writer thread's queues before
 * the file; boolean() and integer() then parse the text strictly. Writes part ways in write():
 * view state such as the chosen tab goes to SettingsWriter and returns at once, while other keys
 * are synced before the call returns. After a sync that succeeded, both paths take the permissions
 * of group and others from the file and its folder. Code that needs the queued writes done first
 * calls finishSettingsWrites().
 */
#include "gui/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "gui/app_id.h"
#include "gui/secret_store.h"

namespace cartly {

namespace {

// What the window shows is written often (each list chosen, each tab) and
// matters little if the last write is lost: QSettings's sync, fsync
// included, leaves the window's thread for this one.
class SettingsWriter {
 public:
  static SettingsWriter& instance() {
    static SettingsWriter writer;
    return writer;
  }

  // Writes still queued at exit are not dropped: run() leaves its loop only once waiting_ is
  // empty, so join() lasts until the final batch has been through store().
  ~SettingsWriter() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void write(const QString& file, const QString& key, const QVariant& value) {
    {
      std::lock_guard lock(mu_);
      waiting_.push_back({file, key, value});
      // The thread starts with the first write, so a run that changes no view state has none. mu_
      // is held here, so two callers can't both start it.
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }

  // The newest value of `key` in `file` not yet on disk.
  std::optional<QVariant> pending(const QString& file, const QString& key) {
    std::lock_guard lock(mu_);
    // waiting_ is newer than writing_, and within each the last entry is the newest. With tab 1
    // being stored and tabs 2 and 3 queued, the search from the back of waiting_ gives 3.
    for (const auto* batch : {&waiting_, &writing_}) {
      for (auto it = batch->rbegin(); it != batch->rend(); ++it) {
        if (it->key == key && it->file == file) return it->value;
      }
    }
    return std::nullopt;
  }

  void finish() {
    std::unique_lock lock(mu_);
    // An empty waiting_ alone is not enough, as the batch just taken from it may still be on its
    // way to disk.
    idle_.wait(lock, [this] { return waiting_.empty() && writing_.empty(); });
  }

 private:
  struct Write {
    QString file, key;
    QVariant value;
  };

  void run() {
    std::unique_lock lock(mu_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // Waking with nothing waiting means stopping_ is set. Writes that are left get stored first,
      // even while stopping.
      if (waiting_.empty()) return;
      // writing_ is empty here, so the swap empties waiting_ too. The batch stays visible to
      // pending() while the lock is released, and only this thread changes writing_, so store()
      // can read it unlocked.
      writing_.swap(waiting_);
      lock.unlock();
      store(writing_);
      lock.lock();
      writing_.clear();
      idle_.notify_all();
    }
  }

  // One sync per file for the whole batch.
  static void store(const std::vector<Write>& batch) {
    std::vector<QString> files;
    for (const Write& w : batch) {
      if (std::ranges::find(files, w.file) == files.end()) files.push_back(w.file);
    }
    for (const QString& file : files) {
      QSettings settings(file, QSettings::IniFormat);
      // Applied in the order queued, so of two writes to one key the later one stands.
      for (const Write& w : batch) {
        if (w.file == file) settings.setValue(w.key, w.value);
      }
      settings.sync();
      if (settings.status() != QSettings::NoError) {
        logf("cannot write settings file {}", file.toStdString());
        continue;
      }
      makeOwnerOnly(QFileInfo(file).absolutePath(), true);
      makeOwnerOnly(file, false);
    }
  }

  std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::vector<Write> waiting_, writing_;
  bool stopping_ = false;
  std::thread thread_;
};

bool writtenBehind(const char* key) {
  for (const char* k : {kSelectedList, kSelectedTab, kGroupBySection, kDoneCollapsed, kLivePoll}) {
    // Compares the text, as the caller's pointer need not be that of the constant.
    if (std::strcmp(k, key) == 0) return true;
  }
  return false;
}

}  // namespace

void finishSettingsWrites() {
  SettingsWriter::instance().finish();
}

void registerAppIdentity() {
  // No organisation: the identifier alone names the data directory
  // (~/.local/share/<id>) and the settings directory (~/.config/<id>).
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setOrganizationDomain(QString());
  QCoreApplication::setApplicationName(QString::fromLatin1(kAppId));
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kAppName));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
}

// Gives settings.ini in a folder named after kAppId under the user's configuration directory. The
// identifier is passed in the organisation's place, so this does not depend on
// registerAppIdentity() having run.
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
  // Comes after the sync because the first sync may be what creates the file, and makeOwnerOnly()
  // skips a path that does not exist.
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
  // The owner's bits are set afresh, not kept: a file at 0644 or 0444 becomes 0600 and a folder at
  // 0755 becomes 0700, while one already at 0600 returned above. A folder needs the execute bit to
  // be entered.
  QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (folder) owner |= QFileDevice::ExeOwner;
  if (!QFile::setPermissions(path, owner)) logf("making {} private failed", path.toStdString());
}

Result<QString> Settings::text(const char* key) const {
  CARTLY_RETURN_IF_ERROR(readable());
  const QVariant v = stored(key);
  // A key never written reads as an empty string, so callers can't tell it from one stored empty.
  return v.isValid() ? v.toString() : QString();
}

Result<bool> Settings::boolean(const char* key, bool defaultValue) const {
  CARTLY_RETURN_IF_ERROR(readable());
  const QVariant v = stored(key);
  if (!v.isValid()) return defaultValue;
  // IniFormat gives strings back; accept only what a boolean writes.
  const QString s = v.toString().trimmed().toLower();
  if (s == QLatin1String("true")) return true;
  if (s == QLatin1String("false")) return false;
  return fail(errorf("setting {} holds {:?}, not a boolean", key, v.toString().toStdString()));
}

Result<int> Settings::integer(const char* key, int defaultValue) const {
  CARTLY_RETURN_IF_ERROR(readable());
  const QVariant v = stored(key);
  if (!v.isValid()) return defaultValue;
  bool ok = false;
  // Spaces around the number pass, so " 2 " gives 2. An empty text, "2.5" or a number too large
  // for int is an error, not the default.
  const int n = v.toString().trimmed().toInt(&ok);
  if (!ok) {
    return fail(errorf("setting {} holds {:?}, not a number", key, v.toString().toStdString()));
  }
  return n;
}

QVariant Settings::stored(const char* key) const {
  const QString name = QString::fromLatin1(key);
  if (writtenBehind(key)) {
    // Asked before the file: a batch leaves the queues only after store() has run, so a value just
    // set is not missed in between.
    if (auto v = SettingsWriter::instance().pending(settings_->fileName(), name)) return *v;
  }
  return settings_->value(name);
}

Status Settings::write(const char* key, const QVariant& value) {
  if (writtenBehind(key)) {
    // Success here means only that the write is queued; a failure on disk goes to the log, not to
    // the caller.
    SettingsWriter::instance().write(settings_->fileName(), QString::fromLatin1(key), value);
    return {};
  }
  settings_->setValue(QString::fromLatin1(key), value);
  return flush();
}

Status Settings::setText(const char* key, const QString& value) {
  return write(key, value);
}

Status Settings::setBoolean(const char* key, bool value) {
  return write(key, value);
}

Status Settings::setInteger(const char* key, int value) {
  return write(key, value);
}

void SecretBinding::set(const QString& value) {
  // Kept here as well, so get() gives the new value at once and an earlier read error is gone.
  value_ = value;
  store_.write(value);
}

}  // namespace cartly
