// The token layer: the OAuth 2.0 resource-owner password grant, refresh, and
// an HTTP client that authorises every request with the current token.
//
// Tokens and passwords never appear in an error text; every token received is
// registered with the logger as a secret.
#pragma once

#include <chrono>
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
};

// Fetches a token with the password grant. The first request for a token URL
// carries an empty Basic authorisation header; if it fails, it is sent once
// more without. The form that worked is kept for that URL for the rest of the
// process. The error text never holds the password or a token.
Result<Token> passwordGrant(HttpSession& session, const OAuthConfig& config,
                            const std::string& username, const std::string& password);

// An HTTP client that sets "Authorization: <type> <access token>" on every
// request, first renewing the token with the refresh grant when its access
// token is empty or less than 10 seconds remain before it expires. One lock
// guards the token, so one renewal runs at a time. Thread-safe.
class AuthorizingClient {
 public:
  AuthorizingClient(std::shared_ptr<HttpSession> session, OAuthConfig config, Token token);
  AuthorizingClient(const AuthorizingClient&) = delete;
  AuthorizingClient& operator=(const AuthorizingClient&) = delete;

  // A failed renewal is never worth retrying at once: its TransportFailure,
  // if any, is not temporary and carries no status.
  Result<HttpResponse> perform(HttpRequest request) EXCLUDES(mu_);

  // The Authorization header value, renewing the token first if needed.
  Result<std::string> authorization() EXCLUDES(mu_);

  // The session requests go out on, for requests that carry no token.
  HttpSession& session() const { return *session_; }

  // Replaces the token with a fresh one from the password grant, for servers
  // that give neither a refresh token nor an expiry and answer 401 once the
  // token has lapsed.
  Status signInAgain(const std::string& username, const std::string& password) EXCLUDES(mu_);

 private:
  std::shared_ptr<HttpSession> session_;
  const OAuthConfig config_;
  // Held across a renewal's exchange, so that one renewal runs at a time and
  // the requests waiting for it go out with the token it brings.
  Mutex mu_;
  Token token_ GUARDED_BY(mu_);
};

}  // namespace cartly
