/*
 * Serves the session's settings as standard strings, each getter passing on its binding's value or
 * error. The password is read once, during construction, and later calls use the value the binding
 * holds.
 */
#include "gui/storedsettings.h"

#include "gui/secretstore.h"

namespace cartly {

namespace {

// Keeps the error as it is; a value is converted to UTF-8.
Result<std::string> text(const Result<QString>& value) {
  if (!value) return fail(value.error());
  return value->toStdString();
}

}  // namespace

StoredSettings::StoredSettings(SecretStore& secrets, std::chrono::milliseconds secretWait)
    : password_(secrets, secrets.read(secretWait)) {}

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
