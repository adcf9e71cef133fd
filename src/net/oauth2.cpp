#include "net/oauth2.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace cartly {
namespace {

using Clock = std::chrono::steady_clock;

// A token is renewed when less than this remains before it expires.
constexpr auto kExpiryDelta = std::chrono::seconds(10);

// "Authorization: Basic " with an empty user name and password.
constexpr std::string_view kEmptyBasic = "Authorization: Basic Og==";

// Per token URL: whether requests carry the empty Basic header. Absent until
// a token request for that URL succeeded.
struct AuthStyles {
  Mutex mu;
  std::unordered_map<std::string, bool> withBasic GUARDED_BY(mu);
};

AuthStyles& authStyles() {
  static auto* s = new AuthStyles();  // never destroyed: used until exit
  return *s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> formUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

struct TokenAnswer {
  std::string accessToken, tokenType, refreshToken;
  int64_t expiresIn = 0;
};

Result<TokenAnswer> parseFormAnswer(std::string_view body) {
  TokenAnswer a;
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto key = formUnescape(pair.substr(0, eq));
    auto value =
        formUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) return fail(Error("cannot parse token answer: invalid form encoding"));
    if (*key == "access_token" && a.accessToken.empty()) a.accessToken = *value;
    if (*key == "token_type" && a.tokenType.empty()) a.tokenType = *value;
    if (*key == "refresh_token" && a.refreshToken.empty()) a.refreshToken = *value;
    if (*key == "expires_in" && !value->empty()) {
      auto [p, ec] = std::from_chars(value->data(), value->data() + value->size(), a.expiresIn);
      if (ec != std::errc() || p != value->data() + value->size()) a.expiresIn = 0;
    }
  }
  return a;
}

Result<TokenAnswer> parseJsonAnswer(std::string_view body) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return fail(Error("cannot parse token answer: not a JSON object"));
  }
  TokenAnswer a;
  auto text = [&j](const char* key, std::string& out) -> Status {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_string())
      return fail(Error(fmt::format("cannot parse token answer: {} is not a string", key)));
    out = it->get<std::string>();
    return {};
  };
  CARTLY_RETURN_IF_ERROR(text("access_token", a.accessToken));
  CARTLY_RETURN_IF_ERROR(text("token_type", a.tokenType));
  CARTLY_RETURN_IF_ERROR(text("refresh_token", a.refreshToken));
  if (auto it = j.find("expires_in"); it != j.end() && !it->is_null()) {
    if (it->is_number_integer()) {
      a.expiresIn = it->get<int64_t>();
    } else if (it->is_number_float()) {
      a.expiresIn = static_cast<int64_t>(it->get<double>());
    } else if (it->is_string()) {
      std::string s = it->get<std::string>();
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), a.expiresIn);
      if (ec != std::errc() || p != s.data() + s.size()) {
        return fail(Error("cannot parse token answer: expires_in is not a number"));
      }
    } else {
      return fail(Error("cannot parse token answer: expires_in is not a number"));
    }
  }
  return a;
}

// A short reason from a refused token request's body, when it has one.
std::string refusalReason(const HttpResponse& r) {
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  for (const char* key : {"detail", "error_description", "error"}) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

// A failed token exchange as the token layer's own error: the text names no
// secret, and the transport's kind is kept without its `temporary` mark or a
// response status, so that nobody retries a token request at once.
Error tokenTransportError(const Error& err) {
  auto detail = std::make_shared<TransportFailure>();
  if (const auto* f = detailOf<TransportFailure>(err)) detail->kind = f->kind;
  return Error("cannot fetch token: " + err.message(), std::move(detail));
}

// A token from a successful answer of the token or refresh endpoint.
Result<Token> tokenFromAnswer(const HttpResponse& r) {
  std::string mime = lower(r.contentType.substr(0, r.contentType.find(';')));
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  auto answer = (mime == "application/x-www-form-urlencoded" || mime == "text/plain")
                    ? parseFormAnswer(r.body)
                    : parseJsonAnswer(r.body);
  if (!answer) return fail(answer.error());
  if (answer->accessToken.empty()) return fail(Error("server response missing access_token"));

  registerSecret(answer->accessToken);
  registerSecret(answer->refreshToken);
  Token t;
  t.accessToken = std::move(answer->accessToken);
  t.tokenType = std::move(answer->tokenType);
  t.refreshToken = std::move(answer->refreshToken);
  if (answer->expiresIn != 0) {
    t.lifetime = std::chrono::seconds(answer->expiresIn);
    t.expiry = Clock::now() + t.lifetime;
  }
  return t;
}

// One token request. A 4xx answer is a refused sign-in (SignInRefused), any
// other answer but success an HttpStatus. `secret` is what the form carries
// (the password, or the refresh token): a refusal that echoes it in any form
// is not quoted.
Result<Token> requestToken(HttpSession& session, const OAuthConfig& config, const std::string& form,
                           std::string_view secret, bool withBasic) {
  HttpRequest req;
  req.method = "POST";
  req.url = config.tokenUrl;
  req.body = form;
  req.timeout = config.timeout;
  req.deadline = config.deadline;
  req.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
  if (withBasic) req.headers.emplace_back(kEmptyBasic);

  auto res = session.perform(req);
  if (!res) return fail(tokenTransportError(res.error()));
  const HttpResponse& r = *res;
  if (meaningOfStatus(r.status) != StatusMeaning::kSuccess) {
    std::string reason =
        revealsSecret(r.body, secret) ? std::string(hiddenAnswer(secret)) : refusalReason(r);
    std::string text = fmt::format("cannot fetch token: server answered {}{}{}", r.status,
                                   reason.empty() ? "" : ": ", reason);
    if (isClientError(r.status)) {
      return fail(signInRefusedError(std::move(text), r.status));
    }
    return fail(httpStatusError(std::move(text), r.status));
  }
  return tokenFromAnswer(r);
}

// Sends a token request in the form remembered for the token URL, or tries
// both forms (Basic header first) and remembers the one that worked.
Result<Token> fetchToken(HttpSession& session, const OAuthConfig& config, const std::string& form,
                         std::string_view secret) {
  AuthStyles& styles = authStyles();
  std::optional<bool> known;
  {
    MutexLock lock(styles.mu);
    if (auto it = styles.withBasic.find(config.tokenUrl); it != styles.withBasic.end()) {
      known = it->second;
    }
  }
  if (known) return requestToken(session, config, form, secret, *known);

  auto remember = [&](bool withBasic) {
    MutexLock lock(styles.mu);
    styles.withBasic[config.tokenUrl] = withBasic;
  };
  auto first = requestToken(session, config, form, secret, true);
  if (first) {
    remember(true);
    return first;
  }
  if (detailOf<SignInRefused>(first.error()) != nullptr && config.mayRefuseTheHeader &&
      !config.mayRefuseTheHeader()) {
    return first;
  }
  auto second = requestToken(session, config, form, secret, false);
  if (second) remember(false);
  return second;
}

// How long before a current Mealie's token runs out it is renewed: a fifth
// of its lifetime, at most ten minutes (Mealie's shortest is an hour).
Clock::duration renewalMargin(std::chrono::seconds lifetime) {
  return std::clamp<Clock::duration>(Clock::duration(lifetime) / 5, Clock::duration::zero(),
                                     std::chrono::minutes(10));
}

// A refusal worth remembering: the server turned the password down, rather
// than asking to wait.
bool refusesThePassword(const Error& err) {
  const auto* refused = detailOf<SignInRefused>(err);
  return refused != nullptr && refused->status != 408 && refused->status != 429;
}

}  // namespace

std::string authorizationType(std::string_view tokenType) {
  std::string l = lower(tokenType);
  if (l.empty() || l == "bearer") return "Bearer";
  if (l == "mac") return "MAC";
  if (l == "basic") return "Basic";
  return std::string(tokenType);
}

Result<Token> passwordGrant(HttpSession& session, const OAuthConfig& config,
                            const std::string& username, const std::string& password) {
  registerSecret(password);
  std::string form =
      "grant_type=password&password=" + formEscape(password) + "&username=" + formEscape(username);
  return fetchToken(session, config, form, password);
}

AuthorizingClient::AuthorizingClient(std::shared_ptr<HttpSession> session, OAuthConfig config,
                                     Token token)
    : session_(std::move(session)), config_(std::move(config)), token_(std::move(token)) {
  registerSecret(token_.accessToken);
  registerSecret(token_.refreshToken);
}

void AuthorizingClient::replaceToken(Token fresh) {
  token_ = std::move(fresh);
  ++generation_;
  refreshRefused_ = false;
}

Result<std::string> AuthorizingClient::authorization() {
  MutexLock lock(mu_);
  return authorizationLocked();
}

Result<std::string> AuthorizingClient::authorizationLocked() {
  if (currentMealie_) return currentMealieAuthorization();
  bool expired =
      token_.accessToken.empty() || (token_.expiry && *token_.expiry - Clock::now() < kExpiryDelta);
  if (expired) {
    if (token_.refreshToken.empty()) {
      return fail(Error("token expired and refresh token is not set"));
    }
    std::string form = "grant_type=refresh_token&refresh_token=" + formEscape(token_.refreshToken);
    CARTLY_ASSIGN_OR_RETURN(Token fresh, fetchToken(*session_, config_, form, token_.refreshToken));
    if (fresh.refreshToken.empty()) fresh.refreshToken = token_.refreshToken;
    replaceToken(std::move(fresh));
  }
  return authorizationType(token_.tokenType) + " " + token_.accessToken;
}

Result<std::string> AuthorizingClient::currentMealieAuthorization() {
  if (token_.accessToken.empty()) return fail(Error("token expired and refresh token is not set"));
  if (token_.expiry && *token_.expiry - Clock::now() < renewalMargin(token_.lifetime)) {
    if (Status renewed = renewCurrentMealie(); !renewed && Clock::now() >= *token_.expiry) {
      return fail(renewed.error());
    }
  }
  return authorizationType(token_.tokenType) + " " + token_.accessToken;
}

Status AuthorizingClient::renewCurrentMealie() {
  const CurrentMealieRenewal& how = *currentMealie_;
  // A token that has run out can't be refreshed: the password it is.
  if (!noRefreshEndpoint_ && !refreshRefused_ && Clock::now() < *token_.expiry) {
    HttpRequest req;
    req.method = "POST";
    req.url = how.refreshUrl;
    req.body = std::string();
    req.timeout = config_.timeout;
    req.headers.emplace_back("Accept: application/json");
    req.headers.push_back("Authorization: " + authorizationType(token_.tokenType) + " " +
                          token_.accessToken);
    auto res = session_->perform(req);
    if (!res) return fail(tokenTransportError(res.error()));
    const HttpResponse& r = *res;
    if (meaningOfStatus(r.status) == StatusMeaning::kSuccess) {
      CARTLY_ASSIGN_OR_RETURN(Token fresh, tokenFromAnswer(r));
      replaceToken(std::move(fresh));
      return {};
    }
    if (!isClientError(r.status)) {
      std::string reason = revealsSecret(r.body, token_.accessToken) ? "" : refusalReason(r);
      return fail(httpStatusError(fmt::format("cannot renew token: server answered {}{}{}",
                                              r.status, reason.empty() ? "" : ": ", reason),
                                  r.status));
    }
    // 404 or 405: the server has no such endpoint (before v3 it had a GET
    // one, which gives a token without an expiry). Any other refusal: this
    // token is not taken any more. Either way the password renews it.
    if (meaningOfStatus(r.status) == StatusMeaning::kNotFound ||
        meaningOfStatus(r.status) == StatusMeaning::kNeverTaken) {
      noRefreshEndpoint_ = true;
    } else {
      refreshRefused_ = true;
    }
  }
  if (how.username.empty()) {
    return fail(Error("the token has run out and there is no password to sign in with"));
  }
  return signInLocked(how.username, how.password);
}

Status AuthorizingClient::signInLocked(const std::string& username, const std::string& password) {
  if (refused_) return fail(*refused_);
  OAuthConfig grant = config_;
  // A current Mealie reads no header on its token endpoint.
  grant.mayRefuseTheHeader = [] { return false; };
  auto fresh = passwordGrant(*session_, grant, username, password);
  if (!fresh) {
    if (refusesThePassword(fresh.error())) refused_ = fresh.error();
    return fail(fresh.error());
  }
  replaceToken(std::move(*fresh));
  return {};
}

void AuthorizingClient::keepAsCurrentMealie(CurrentMealieRenewal renewal) {
  registerSecret(renewal.password);
  MutexLock lock(mu_);
  currentMealie_ = std::move(renewal);
}

Status AuthorizingClient::signInAgain(const std::string& username, const std::string& password,
                                      std::optional<uint64_t> rejected) {
  MutexLock lock(mu_);
  // Another request's sign-in has already replaced the token that was
  // turned down.
  if (rejected && *rejected != generation_) return {};
  return signInLocked(username, password);
}

Result<HttpResponse> AuthorizingClient::perform(HttpRequest request) {
  uint64_t tokenSent = 0;
  return perform(std::move(request), tokenSent);
}

Result<HttpResponse> AuthorizingClient::perform(HttpRequest request, uint64_t& tokenSent) {
  {
    MutexLock lock(mu_);
    CARTLY_ASSIGN_OR_RETURN(std::string auth, authorizationLocked());
    tokenSent = generation_;
    request.headers.push_back("Authorization: " + auth);
  }
  return session_->perform(request);
}

}  // namespace cartly
