// The session's settings as the window stores them: "ServerUrl", "UserName",
// "SelectedList", "Online" and "SelectedTab" in the preferences (Settings)
// and "Password" in the desktop's secret store, each through its binding.
#pragma once

#include <QString>
#include <chrono>
#include <string>

#include "gui/settings.h"
#include "session/settings.h"

namespace cartly {

class SecretStore;

// UI thread only. `secrets` must outlive this.
class StoredSettings : public SessionSettings {
 public:
  // Reads the stored password now, waiting for the secret store at most
  // `secretWait`; a failed read is what password() gives from then on.
  StoredSettings(SecretStore& secrets, std::chrono::milliseconds secretWait);
  StoredSettings(const StoredSettings&) = delete;
  StoredSettings& operator=(const StoredSettings&) = delete;

  Result<std::string> serverUrl() const override;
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
  // Stored in the background (see SecretBinding).
  void setPassword(const QString& password) { password_.set(password); }

 private:
  Settings settings_;
  TextBinding serverUrl_{settings_, kServerUrl};
  TextBinding userName_{settings_, kUserName};
  TextBinding selectedList_{settings_, kSelectedList};
  BoolBinding online_{settings_, kOnline};
  SecretBinding password_;
};

}  // namespace cartly
