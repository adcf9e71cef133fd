#include "session/connector.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "base/log.h"
#include "session/server_address.h"

namespace cartly {

Connector::Connector(SessionSettings& settings, SessionExecutor& executor,
                     ListSessionObserver& observer, SyncStatusKeeper& status, Hooks hooks)
    : settings_(settings),
      executor_(executor),
      observer_(observer),
      status_(status),
      hooks_(std::move(hooks)) {}

// --- the start-up sign-in --------------------------------------------------------

// One sign-in of the start-up: its credentials and the line logged when it
// fails.
struct Connector::StartAttempt {
  std::string url, user, password;
  bool logsUrl = false;  // the failure line names the address
};

void Connector::signInAtStart(bool online, bool restores) {
  startOnline_ = online;
  startRestores_ = restores;
  // Nothing to sign in to: no password to wait for.
  if (startOnline_ && settings_.passwordPending() && !settings_.serverUrl().value_or("").empty()) {
    // passwordArrived() goes on from here.
    startSignIn_ = StartSignIn::kWaitingForPassword;
    hooks_.changed();
    return;
  }
  runStartSignIn();
}

void Connector::passwordArrived() {
  if (startSignIn_ != StartSignIn::kWaitingForPassword) return;
  runStartSignIn();
}

std::shared_ptr<Client> Connector::signInForStart(const SignInFn& signIn, const StartAttempt& a,
                                                  std::optional<Error>& why) {
  std::shared_ptr<Client> client;
  auto signedIn = signIn(a.url, a.user, a.password);
  if (signedIn && *signedIn) {
    client = std::move(*signedIn);
  } else if (!signedIn) {
    logf("{}", signedIn.error().message());
    why = signedIn.error();
  }
  if (client) return client;
  if (!why) why = signInRefusedError("failure to authenticate against server");
  if (a.logsUrl) {
    logf("failure to authenticate against server: {}", a.url);
  } else {
    logf("failure to authenticate against server");
  }
  return nullptr;
}

void Connector::runStartSignIn() {
  std::vector<StartAttempt> attempts;
  if (startOnline_) {
    if (auto first = startCredentials()) attempts.push_back(std::move(*first));
    if (startRestores_) {
      // The restore signs in again with what the Server tab shows: the
      // stored values, or nothing where a read fails.
      attempts.push_back({.url = settings_.serverUrl().value_or(""),
                          .user = settings_.userName().value_or(""),
                          .password = settings_.password().value_or("")});
    }
  }
  // Each address as a Connect would take it; one without a scheme is not
  // guessed at, and says so.
  std::optional<UserError> noScheme;
  std::erase_if(attempts, [&](StartAttempt& a) {
    ServerAddress address = normaliseServerAddress(a.url);
    if (address.suggestion.empty()) {
      a.url = std::move(address.url);
      return false;
    }
    if (!noScheme) noScheme = noSchemeError(a.url, std::move(address.suggestion));
    return true;
  });
  if (noScheme && attempts.empty()) {
    startSignIn_ = StartSignIn::kDone;
    signInError_ = *noScheme;
    status_.noteFailure(*noScheme, true);
    hooks_.changed();
    return;
  }
  // Never a sign-in without the password: a server that locks accounts
  // after failed sign-ins would lock the user out, and an empty token is
  // refused. (A long-lived token goes in the password field with no user
  // name.) A password the secret store could not give is asked for.
  bool withoutPassword = false;
  // With no address at all there is nothing to wait for: "Not connected".
  const bool anyServer =
      std::ranges::any_of(attempts, [](const StartAttempt& a) { return !a.url.empty(); });
  std::erase_if(attempts, [&](const StartAttempt& a) {
    if (!a.password.empty()) return false;
    withoutPassword = withoutPassword || !a.url.empty();
    return true;
  });
  if (attempts.empty()) {
    startSignIn_ = StartSignIn::kDone;
    if (withoutPassword) askForPassword(PasswordReason::kNotRemembered);
    status_.setAwaitingOutcome(store_->isOnline() && !withoutPassword && anyServer);
    store_->requestSync();
    hooks_.changed();
    return;
  }
  for (const auto& a : attempts) registerSecret(a.password);
  startSignIn_ = StartSignIn::kRunning;
  hooks_.changed();
  struct Outcome {
    std::shared_ptr<Client> client;
    std::optional<Error> why;
  };
  auto outcome = std::make_shared<Outcome>();
  executor_.runInBackground(
      [signIn = hooks_.signIn, attempts, outcome] {
        // A later success replaces an earlier one, as a second sign-in does.
        // A refused password is not sent again: each refusal brings a server
        // that locks accounts nearer to locking this one.
        const StartAttempt* refused = nullptr;
        for (const auto& a : attempts) {
          if (refused && refused->url == a.url && refused->user == a.user &&
              refused->password == a.password)
            continue;
          std::optional<Error> why;
          if (auto client = signInForStart(signIn, a, why)) {
            outcome->client = std::move(client);
            outcome->why.reset();
          } else {
            if (why && detailOf<SignInRefused>(*why) != nullptr) refused = &a;
            if (!outcome->client) outcome->why = std::move(why);
          }
        }
      },
      alive_.wrap([this, outcome, epoch = clientEpoch_, url = attempts.front().url] {
        startSignIn_ = StartSignIn::kDone;
        // A Connect since then chose the client; this one is out of date.
        if (epoch == clientEpoch_) {
          if (outcome->client) {
            putClient(std::move(outcome->client));
            status_.noteSuccess();
          } else if (outcome->why) {
            signInError_ = describeError(*outcome->why, url);
            const bool refused = signInError_->cause == ErrorCause::kBadCredentials;
            // No client was put in place: "Not connected", with the reason.
            status_.noteFailure(*signInError_, refused || !client_);
            if (refused) observer_.passwordNeeded(PasswordReason::kRefused);
          }
        }
        store_->requestSync();
        hooks_.changed();
      }));
}

std::optional<Connector::StartAttempt> Connector::startCredentials() {
  auto url = settings_.serverUrl();
  if (!url) {
    logf("error getting server URL from config: {}", url.error().message());
    return std::nullopt;
  }
  auto user = settings_.userName();
  if (!user) {
    logf("error getting user name from config: {}", user.error().message());
    return std::nullopt;
  }
  if (url->empty()) return std::nullopt;
  auto password = settings_.password();
  if (!password) {
    // Not remembered here: asked for, as an empty one is.
    logf("error getting password from config: {}", password.error().message());
  }
  return StartAttempt{
      .url = *url, .user = *user, .password = password.value_or(""), .logsUrl = true};
}

void Connector::putClient(std::shared_ptr<Client> client) {
  client_ = client;
  signInError_.reset();
  store_->setClient(std::move(client));
}

void Connector::askForPassword(PasswordReason why) {
  signInError_ =
      UserError{.cause = ErrorCause::kBadCredentials,
                .failure = why == PasswordReason::kRefused ? Failure::kPasswordRefused
                                                           : Failure::kNoPasswordRemembered};
  status_.noteFailure(*signInError_, true);
  observer_.passwordNeeded(why);
}

void Connector::passwordRefused() {
  client_ = nullptr;
  store_->setClient(hooks_.offlineClient());
  askForPassword(PasswordReason::kRefused);
}

// --- Connect ------------------------------------------------------------------------

void Connector::connect(const std::string& typedUrl, const std::string& user,
                        const std::string& password) {
  if (connecting_) return;
  ServerAddress address = normaliseServerAddress(typedUrl);
  if (!address.suggestion.empty()) {
    // Nothing is sent to a guess: the user is asked, and may take it
    // (connectSuggested).
    suggested_ = Suggested{.url = address.suggestion, .user = user, .password = password};
    UserError why = noSchemeError(typedUrl, std::move(address.suggestion));
    status_.noteFailure(why, !client_);
    status_.showUserError(std::move(why));
    observer_.connectingChanged(false);
    hooks_.changed();
    return;
  }
  suggested_.reset();
  const std::string url = address.url.empty() ? typedUrl : address.url;
  connecting_ = true;
  const int attempt = ++connectAttempt_;
  beforeConnect_ = BeforeConnect{.clientEpoch = clientEpoch_};
  // A start-up sign-in still running no longer counts, and one still waiting
  // for the stored password never starts.
  ++clientEpoch_;
  if (startSignIn_ == StartSignIn::kWaitingForPassword) startSignIn_ = StartSignIn::kDone;
  observer_.connectingChanged(true);
  hooks_.changed();
  registerSecret(password);
  auto client = std::make_shared<Result<std::shared_ptr<Client>>>(nullptr);
  connectCancel_ = std::make_shared<std::atomic<bool>>(false);
  executor_.runInBackground(
      [client, signIn = hooks_.signIn, url, user, password, cancel = connectCancel_] {
        // A Cancel ends the sign-in's exchanges at once.
        CancelScope scope(*cancel);
        *client = signIn(url, user, password);
      },
      alive_.wrap([this, attempt, url, password, client] {
        // Cancelled: the client it signed in goes unused.
        if (attempt != connectAttempt_) return;
        connectSignedIn(url, password, std::move(*client));
      }));
}

void Connector::connectSignedIn(const std::string& url, const std::string& password,
                                Result<std::shared_ptr<Client>> client) {
  if (!client || !*client) {
    connecting_ = false;
    UserError why = describeError(
        client ? signInRefusedError("failure to authenticate against server") : client.error(),
        url);
    // Without a client there is no server to synchronise with, whatever the
    // cause: "Not connected", with the reason.
    status_.noteFailure(why, why.cause == ErrorCause::kBadCredentials || !client_);
    status_.showUserError(std::move(why));
    observer_.connectingChanged(false);  // the last step: the window says Connect ended
    hooks_.changed();
    return;
  }
  beforeConnect_.signedIn = true;
  beforeConnect_.client = client_;
  beforeConnect_.online = store_->isOnline();
  beforeConnect_.storedOnline = settings_.online().value_or(false);
  putClient(std::move(*client));
  status_.noteSuccess();
  (void)settings_.setOnline(true);  // the next start signs in again
  hooks_.setOnlineMark(true);
  store_->setOnline(true);
  // The synchronisation reports through the listener, whose posted call
  // lands before the steps below.
  auto synced = std::make_shared<Status>();
  const int attempt = connectAttempt_;
  executor_.runInBackground([store = store_, synced] { *synced = store->syncNow(); },
                            alive_.wrap([this, attempt, url, password, synced] {
                              if (attempt != connectAttempt_) {
                                // Cancelled: what the store holds now is shown, nothing else.
                                dropCancelledSync_ = false;
                                hooks_.tellRows();
                                hooks_.changed();
                                return;
                              }
                              // The server took it, and the user did not take the Connect back.
                              settings_.rememberPassword(password);
                              hooks_.tellRows();
                              connecting_ = false;
                              hooks_.showLists();
                              if (!*synced)
                                status_.showUserError(describeError(synced->error(), url));
                              observer_.connectingChanged(false);
                              hooks_.changed();
                            }));
}

void Connector::connectSuggested() {
  if (!suggested_ || connecting_) return;
  Suggested taken = std::move(*suggested_);
  suggested_.reset();
  // The address taken is the one kept, for the next start too.
  if (auto st = settings_.setServerUrl(taken.url); !st) logf("{}", st.error().message());
  observer_.serverUrlChanged(taken.url);
  connect(taken.url, taken.user, taken.password);
}

void Connector::cancel() {
  if (!connecting_) return;
  ++connectAttempt_;
  connecting_ = false;
  if (connectCancel_) connectCancel_->store(true);
  clientEpoch_ = beforeConnect_.clientEpoch;
  if (beforeConnect_.signedIn) {
    client_ = beforeConnect_.client;
    store_->setClient(client_ ? client_ : hooks_.offlineClient());
    store_->setOnline(beforeConnect_.online);
    (void)settings_.setOnline(beforeConnect_.storedOnline);
    hooks_.setOnlineMark(beforeConnect_.online);
    dropCancelledSync_ = true;
  }
  beforeConnect_ = {};
  observer_.notice({.kind = Notice::Kind::kConnectCancelled});
  observer_.connectingChanged(false);
  hooks_.changed();
}

}  // namespace cartly
