// The token layer: the OAuth 2.0 resource-owner password grant, refresh, and
// an HTTP client that authorises every request with the current token and
// keeps it alive the way the server offers.
//
// Tokens and passwords never appear in an error text; every token received is
// registered with the logger as a secret.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "net/http.h"

namespace cartly {

struct Token {
  std::string accessToken;
  // As the server gave it; see authorizationType.
  std::string tokenType;
  std::string refreshToken;
  // Absent for a token that never expires.
  std::optional<std::chrono::steady_clock::time_point> expiry;
  // The lifetime the server gave it ("expires_in"); zero without an expiry.
  std::chrono::seconds lifetime{0};
};

// The type written in the Authorization header: "Bearer" for an empty type or
// any case of "bearer", "MAC" and "Basic" for any case of "mac" and "basic",
// otherwise the type unchanged.
std::string authorizationType(std::string_view tokenType);

struct OAuthConfig {
  std::string tokenUrl;
  // Deadline of each token request (grant or renewal).
  std::chrono::milliseconds timeout{10000};
  // When set, every request also ends by then, both forms of a grant
  // together (see passwordGrant).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Asked once the first grant for a token URL, the one with the empty Basic
  // header, was refused (4xx): whether the refusal may be of that header
  // rather than of the password, so that the grant is worth sending once
  // more without it. Unset: it always is. A server that counts refused
  // passwords towards locking the account must not see one password twice.
  std::function<bool()> mayRefuseTheHeader;
};

// Fetches a token with the password grant. The first request for a token URL
// carries an empty Basic authorisation header; if it fails, it is sent once
// more without, unless it was refused and config.mayRefuseTheHeader says the
// header was not why. The form that worked is kept for that URL for the rest
// of the process. The error text never holds the password or a token.
Result<Token> passwordGrant(HttpSession& session, const OAuthConfig& config,
                            const std::string& username, const std::string& password);

// How a current Mealie server (v1 and later) keeps its token alive; see
// AuthorizingClient::keepAsCurrentMealie.
struct CurrentMealieRenewal {
  // "<server>/api/auth/refresh": POST with the token still valid gives a
  // fresh one (v3). A server without it answers 404 or 405.
  std::string refreshUrl;
  // Empty: the token is long-lived and is kept as it is.
  std::string username;
  std::string password;
};

// An HTTP client that sets "Authorization: <type> <access token>" on every
// request, first renewing the token when it runs out. One lock guards the
// token, so one renewal runs at a time, and the requests waiting for it go
// out with the token it brings. Thread-safe.
//
// Until keepAsCurrentMealie, a token is renewed with the refresh grant when
// its access token is empty or less than 10 seconds remain before it
// expires, and a request whose token can't be renewed fails unsent. After
// it, see keepAsCurrentMealie.
class AuthorizingClient {
 public:
  AuthorizingClient(std::shared_ptr<HttpSession> session, OAuthConfig config, Token token);
  AuthorizingClient(const AuthorizingClient&) = delete;
  AuthorizingClient& operator=(const AuthorizingClient&) = delete;

  // A failed renewal is never worth retrying at once: its TransportFailure,
  // if any, is not temporary and carries no status.
  Result<HttpResponse> perform(HttpRequest request) EXCLUDES(mu_);
  // The same, also telling which token went out (see signInAgain).
  Result<HttpResponse> perform(HttpRequest request, uint64_t& tokenSent) EXCLUDES(mu_);

  // The Authorization header value, renewing the token first if needed.
  Result<std::string> authorization() EXCLUDES(mu_);

  // The session requests go out on, for requests that carry no token.
  HttpSession& session() const { return *session_; }

  // The server is a current Mealie: from now on a token with an expiry is
  // renewed once less than a fifth of its lifetime (at most ten minutes)
  // remains, with POST `refreshUrl` while the server offers it and the token
  // still holds, otherwise by signing in again with the password. A renewal
  // that fails for any other reason than a refusal leaves the token in use
  // while it still holds (the next request tries again), and fails the
  // request once it has run out. A token without an expiry is kept.
  void keepAsCurrentMealie(CurrentMealieRenewal renewal) EXCLUDES(mu_);

  // Replaces the token with a fresh one from the password grant, for servers
  // that answer 401 once the token has lapsed. `rejected`, when given, is
  // the token a request went out with (perform's `tokenSent`): when another
  // thread has replaced it since, that token is used and nothing is sent.
  //
  // The password is sent at most until the server refuses it: from then on,
  // this and every renewal that would need it fail at once with that
  // refusal (a SignInRefused), so that nothing in the background spends the
  // account's failed sign-ins. A new sign-in makes a new client.
  Status signInAgain(const std::string& username, const std::string& password,
                     std::optional<uint64_t> rejected = std::nullopt) EXCLUDES(mu_);

 private:
  // The header for the current token, renewed first where it must be.
  Result<std::string> authorizationLocked() REQUIRES(mu_);
  // The same for a current Mealie's token.
  Result<std::string> currentMealieAuthorization() REQUIRES(mu_);
  // One renewal for a current Mealie: the refresh endpoint, then the
  // password.
  Status renewCurrentMealie() REQUIRES(mu_);
  // The password grant in place of the token, remembering a refusal.
  Status signInLocked(const std::string& username, const std::string& password) REQUIRES(mu_);
  void replaceToken(Token fresh) REQUIRES(mu_);

  std::shared_ptr<HttpSession> session_;
  const OAuthConfig config_;
  // Held across a renewal's exchange, so that one renewal runs at a time and
  // the requests waiting for it go out with the token it brings.
  Mutex mu_;
  Token token_ GUARDED_BY(mu_);
  // Counts the tokens in place, so that a 401 for a token already replaced
  // costs no sign-in.
  uint64_t generation_ GUARDED_BY(mu_) = 0;
  std::optional<CurrentMealieRenewal> currentMealie_ GUARDED_BY(mu_);
  // Whether the server has answered that it has no refresh endpoint.
  bool noRefreshEndpoint_ GUARDED_BY(mu_) = false;
  // Whether the refresh endpoint refused the token in place: it is not
  // asked again for that token.
  bool refreshRefused_ GUARDED_BY(mu_) = false;
  // The server's refusal of the password, once it refused it.
  std::optional<Error> refused_ GUARDED_BY(mu_);
};

}  // namespace cartly
