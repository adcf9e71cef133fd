// The session's settings as the window stores them: "ServerUrl", "UserName",
// "SelectedList", "Online" and "SelectedTab" in the preferences (Settings)
// and "Password" in the desktop's secret store, each through its binding.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/settings.h"
#include "session/settings.h"

namespace cartly {

class SecretStore;

// UI thread only. `secrets` must outlive this.
class StoredSettings : public SessionSettings {
 public:
  // Until readPassword() has read the stored password, password() fails with
  // "the secret store has not answered yet". A failed read is what
  // password() gives from then on.
  explicit StoredSettings(SecretStore& secrets);
  StoredSettings(const StoredSettings&) = delete;
  StoredSettings& operator=(const StoredSettings&) = delete;

  Result<std::string> serverUrl() const override;
  Status setServerUrl(const std::string& url) override {
    return serverUrl_.set(QString::fromStdString(url));
  }
  Result<std::string> userName() const override;
  Result<std::string> password() const override;
  Result<std::string> selectedList() const override;
  Status setSelectedList(const std::string& name) override;
  Result<bool> online() const override;
  Status setOnline(bool online) override;
  Result<int> selectedTab() const override;
  Status setSelectedTab(int tab) override;

  // The Server tab's fields write every edit through these.
  Status setServerUrl(const QString& url) { return serverUrl_.set(url); }
  Status setUserName(const QString& user) { return userName_.set(user); }
  // What the Server tab's field holds: password() gives it from now on, but
  // only rememberPassword() stores it. A password set before the stored one
  // was read wins over it.
  void setPassword(const QString& password) {
    passwordSet_ = true;
    password_.restore(password);
  }
  // Stores the password in the background (see SecretBinding) unless it is
  // what the secret store holds already, or the secret store could not be
  // read (it would not take it either).
  void rememberPassword(const std::string& password) override;
  // The last write did not store the password: the next rememberPassword()
  // tries again.
  void passwordNotStored() { stored_.reset(); }
  // The stored password could not be read: nothing can be remembered.
  bool secretStoreMissing() const { return secretStoreMissing_; }
  // Runs `fn` on the UI thread once the stored password has been read (at
  // once when it has): with the password, or with why it can't be had.
  void whenPasswordRead(std::function<void(const Result<QString>&)> fn);
  // Starts reading the stored password in the background (see
  // SecretStore::readInBackground); later calls do nothing. A locked
  // keyring may show its unlock prompt now, so the window calls this once it
  // is on screen.
  void readPassword();
  bool passwordRead() const { return passwordRead_; }
  bool passwordPending() const override { return !passwordRead_; }

 private:
  Settings settings_;
  TextBinding serverUrl_{settings_, kServerUrl};
  TextBinding userName_{settings_, kUserName};
  TextBinding selectedList_{settings_, kSelectedList};
  // Never written: online. "Work offline" is on only when the user set it.
  BoolBinding online_{settings_, kOnline, true};
  SecretStore& secrets_;
  SecretBinding password_;
  bool readStarted_ = false;
  bool passwordRead_ = false;
  bool passwordSet_ = false;
  bool secretStoreMissing_ = false;
  std::optional<QString> stored_;  // what the secret store holds, once known
  std::vector<std::function<void(const Result<QString>&)>> waiting_;
};

}  // namespace cartly
