// The session's part for signing in: the start-up sign-in from the stored
// settings, Connect and its Cancel, and the client the store talks through.
// Lives on the session's thread; each sign-in runs off it through the
// executor and comes back there, where a result that another Connect or a
// Cancel has overtaken is dropped. A failure becomes the status's
// UserError; nothing here throws or blocks.
//
// A password the server refused is never tried again in the background:
// the window is asked for one (passwordNeeded) and nothing signs in until
// the user connects.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "session/alive.h"
#include "session/executor.h"
#include "session/observer.h"
#include "session/settings.h"
#include "session/status.h"
#include "session/sync_status_keeper.h"
#include "sync/client.h"
#include "sync/store.h"

namespace cartly {

// Signs in and tells why it failed; a null client without an error is a
// refusal that gives no reason. May be slow: the network is involved. A
// Connect runs it inside a CancelScope (base/cancel.h) whose flag Cancel sets.
using SignInFn = std::function<Result<std::shared_ptr<Client>>(
    const std::string& url, const std::string& user, const std::string& password)>;

class Connector {
 public:
  // What a sign-in hands back to the session, on its thread.
  struct Hooks {
    SignInFn signIn;
    // The client that answers every call with "not connected to a server".
    std::function<std::shared_ptr<Client>()> offlineClient;
    // The status's facts may have moved.
    std::function<void()> changed;
    // Sets the "Is online" mark and tells the window.
    std::function<void(bool)> setOnlineMark;
    // The rows drawn are told again: after Connect's synchronisation,
    // cancelled or not.
    std::function<void()> tellRows;
    // Connect is done: the Lists page is asked for.
    std::function<void()> showLists;
  };

  Connector(SessionSettings& settings, SessionExecutor& executor, ListSessionObserver& observer,
            SyncStatusKeeper& status, Hooks hooks);

  // The store the client goes to; set once, at the start.
  void attach(std::shared_ptr<Store> store) { store_ = std::move(store); }

  // The start-up sign-in: when "Online" was set, signs in from the stored
  // settings off the session's thread (a second time, with what the Server
  // tab shows, when the start restores another tab) and asks for a first
  // synchronisation; offline, it asks at once. While the settings say the
  // password is on its way, waits for passwordArrived().
  void signInAtStart(bool online, bool restores);
  void passwordArrived();
  // The start-up sign-in waits for the password or runs.
  bool signingIn() const { return startSignIn_ != StartSignIn::kDone; }

  // See ListSession::connect and ListSession::cancelConnect.
  // `url` is normalised first (session/server_address.h); one without a
  // scheme signs in nowhere: a kNoScheme error offers the address meant.
  void connect(const std::string& url, const std::string& user, const std::string& password);
  // Connects to the address the last kNoScheme error offered, with the
  // credentials of the Connect it refused; nothing when none is offered.
  void connectSuggested();
  // The address that error offered; empty when none is.
  std::string suggestedUrl() const { return suggested_ ? suggested_->url : std::string(); }
  void cancel();
  bool connecting() const { return connecting_; }
  // A cancelled Connect's synchronisation has not come back yet: the
  // listener's results are dropped until it has.
  bool droppingCancelledSync() const { return dropCancelledSync_; }

  // The last client signed in; null before, and after the server refused
  // the password.
  const std::shared_ptr<Client>& client() const { return client_; }
  // Why the start-up could not sign in, until a client is in place.
  const std::optional<UserError>& signInError() const { return signInError_; }

  // The server refused the password on a renewal: the store goes back to
  // the offline client and the window asks for the password.
  void passwordRefused();
  // Keeps `why` as the sign-in's failure and asks the window for the
  // password; no sign-in runs until the user connects.
  void askForPassword(PasswordReason why);

 private:
  struct StartAttempt;
  enum class StartSignIn { kWaitingForPassword, kRunning, kDone };

  void runStartSignIn();
  // The start-up's first sign-in, from the stored settings; none when a
  // read fails (logged) or there is no server address.
  std::optional<StartAttempt> startCredentials();
  static std::shared_ptr<Client> signInForStart(const SignInFn& signIn, const StartAttempt& a,
                                                std::optional<Error>& why);
  void putClient(std::shared_ptr<Client> client);
  void connectSignedIn(const std::string& url, const std::string& password,
                       Result<std::shared_ptr<Client>> client);

  SessionSettings& settings_;
  SessionExecutor& executor_;
  ListSessionObserver& observer_;
  SyncStatusKeeper& status_;
  Hooks hooks_;
  std::shared_ptr<Store> store_;

  std::shared_ptr<Client> client_;
  std::optional<UserError> signInError_;
  StartSignIn startSignIn_ = StartSignIn::kDone;
  bool startOnline_ = false;    // "Online" as start-up read it
  bool startRestores_ = false;  // the start tab is not the Server tab
  // Counts Connects; a start-up sign-in that ends after one is dropped.
  int clientEpoch_ = 0;
  bool connecting_ = false;
  // Counts Connects and their cancels: a step that comes back to another
  // count than its own was cancelled.
  int connectAttempt_ = 0;
  // What a Connect changed, to put back when it is cancelled: set from the
  // Connect's start (epoch) and its sign-in (the rest).
  struct BeforeConnect {
    int clientEpoch = 0;
    bool signedIn = false;  // the fields below are set
    std::shared_ptr<Client> client{};
    bool online = false;
    bool storedOnline = false;
  };
  BeforeConnect beforeConnect_;
  // What a Connect refused for want of a scheme would sign in with: the
  // address offered, until the next Connect.
  struct Suggested {
    std::string url, user, password;
  };
  std::optional<Suggested> suggested_;
  // Set by cancel(): the running Connect's sign-in stops its exchanges.
  std::shared_ptr<std::atomic<bool>> connectCancel_;
  bool dropCancelledSync_ = false;
  AliveToken alive_;
};

}  // namespace cartly
