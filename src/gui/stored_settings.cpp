/*
 * Serves the session's settings as standard strings and tracks a password that arrives late. The
 * password binding starts as an error; readPassword() replaces it once the secret store answers,
 * unless the user has set one by then, and runs the callbacks queued by whenPasswordRead().
 * stored_ holds what the store is believed to contain, so rememberPassword() can skip needless
 * writes.
 */
#include "gui/stored_settings.h"

#include <utility>

#include "gui/secret_store.h"

namespace cartly {

namespace {

Result<std::string> text(const Result<QString>& value) {
  if (!value) return fail(value.error());
  return value->toStdString();
}

}  // namespace

StoredSettings::StoredSettings(SecretStore& secrets)
    : secrets_(secrets), password_(secrets, fail(Error("the secret store has not answered yet"))) {}

void StoredSettings::readPassword() {
  if (std::exchange(readStarted_, true)) return;
  secrets_.readInBackground([this](Result<QString> stored) {
    // Set before the callbacks run, so one that calls whenPasswordRead() again is answered at once
    // instead of being queued.
    passwordRead_ = true;
    secretStoreMissing_ = !stored;
    if (stored) stored_ = *stored;
    if (!passwordSet_) password_.restore(stored);
    // A read that failed is reported even when the user has typed a password
    // since: that one can't be remembered either.
    const Result<QString> outcome = stored ? password_.get() : fail(stored.error());
    // The list is emptied before the first call, so each callback runs once.
    for (auto& fn : std::exchange(waiting_, {})) fn(outcome);
  });
}

void StoredSettings::rememberPassword(const std::string& password) {
  const QString value = QString::fromStdString(password);
  // While stored_ is empty, before the read or after passwordNotStored(), it equals no password,
  // not even an empty one, so the write goes ahead.
  if (secretStoreMissing_ || stored_ == value) return;
  // Noted before the background write has ended; passwordNotStored() takes it back if that write
  // fails.
  stored_ = value;
  password_.set(value);
}

void StoredSettings::whenPasswordRead(std::function<void(const Result<QString>&)> fn) {
  if (passwordRead_) {
    fn(password_.get());
  } else {
    waiting_.push_back(std::move(fn));
  }
}

Result<std::string> StoredSettings::serverUrl() const {
  return text(serverUrl_.get());
}

Result<std::string> StoredSettings::userName() const {
  return text(userName_.get());
}

Result<std::string> StoredSettings::password() const {
  return text(password_.get());
}

Result<std::string> StoredSettings::selectedList() const {
  return text(selectedList_.get());
}

Status StoredSettings::setSelectedList(const std::string& name) {
  return selectedList_.set(QString::fromStdString(name));
}

Result<bool> StoredSettings::online() const {
  return online_.get();
}

Status StoredSettings::setOnline(bool online) {
  return online_.set(online);
}

Result<int> StoredSettings::selectedTab() const {
  return settings_.integer(kSelectedTab, 0);
}

Status StoredSettings::setSelectedTab(int tab) {
  return settings_.setInteger(kSelectedTab, tab);
}

}  // namespace cartly
