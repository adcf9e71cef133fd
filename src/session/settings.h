// The stored settings the session reads and writes: the server's address and
// the user's credentials (read when choosing a client), the remembered list,
// the online flag and the selected tab. The window implements this over its
// preferences and the desktop's secret store; the tests over plain values.
#pragma once

#include <string>

#include "base/error.h"

namespace cartly {

// Every call comes from the session's thread. A value never written reads as
// its default (empty text, false, 0). A read fails when the stored settings
// cannot be read or hold a value of the wrong kind; the error's message is
// what the session logs or shows.
class SessionSettings {
 public:
  virtual ~SessionSettings() = default;

  virtual Result<std::string> serverUrl() const = 0;
  // "ServerUrl", written where the user took the address the session
  // offered (ListSession::connectSuggested).
  virtual Status setServerUrl(const std::string& /*url*/) { return {}; }
  virtual Result<std::string> userName() const = 0;
  virtual Result<std::string> password() const = 0;
  // True while the password is still on its way (the secret store has not
  // answered); the owner then calls ListSession::passwordArrived() once it
  // is in, or once it can't be read.
  virtual bool passwordPending() const { return false; }
  // The server just accepted `password` at a Connect: remember it for the
  // next start. Never called with a password the server refused.
  virtual void rememberPassword(const std::string& /*password*/) {}

  // "SelectedList": the key (listKey) of the list shown in the Items tab; a
  // name stored before lists had keys of their own chooses the first list of
  // that name.
  virtual Result<std::string> selectedList() const = 0;
  virtual Status setSelectedList(const std::string& key) = 0;

  // "Online": whether the window starts online and signs in; false only
  // where the user chose "Work offline" (the window reads a value never
  // written as true).
  virtual Result<bool> online() const = 0;
  virtual Status setOnline(bool online) = 0;

  // "SelectedTab": the index of the tab last selected (ListSession::Tab).
  virtual Result<int> selectedTab() const = 0;
  virtual Status setSelectedTab(int tab) = 0;
};

}  // namespace cartly
