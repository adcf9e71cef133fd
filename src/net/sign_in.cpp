#include "net/sign_in.h"

#include <fmt/format.h>

#include <optional>

#include "base/log.h"
#include "net/detecting_client.h"
#include "net/http.h"
#include "net/mealie_paths.h"
#include "net/oauth2.h"

namespace cartly {
namespace {

std::string rootOf(const SignInOptions& options) {
  std::string root = options.serverUrl;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// GET /api/app/about, which needs no sign-in.
Result<HttpResponse> askAbout(HttpSession& session, const SignInOptions& options) {
  HttpRequest req;
  req.method = "GET";
  req.url = rootOf(options) + "/api/app/about";
  req.headers.emplace_back("Accept: application/json");
  req.timeout = options.tokenTimeout;
  req.deadline = options.deadline;
  return session.perform(req);
}

// Whether a server whose about answered `about` (none: no answer) may be one
// that refuses the empty Basic header of a grant: anything but a current
// Mealie, which reads no header there and counts each refused password
// towards locking the account.
bool mayRefuseTheHeader(const Result<HttpResponse>& about) {
  if (!about || isServerError(about->status)) return true;
  ServerKind kind = serverKindOf(about->status, about->body);
  return kind.unreadable || kind.api == ServerKind::kOriginal;
}

// A token endpoint that isn't there: no Mealie answers at this address, and
// no password was turned down.
bool noTokenEndpoint(const Error& err) {
  const auto* refused = detailOf<SignInRefused>(err);
  return refused != nullptr && (refused->status == 404 || refused->status == 405);
}

// Signs in over `session`. `about` is what GET /api/app/about answered
// before, when it was asked; otherwise it is asked after a refusal, when the
// grant's second form depends on it.
Result<std::shared_ptr<Mealie05Client>> signInOver(std::shared_ptr<HttpSession> session,
                                                   const SignInOptions& options,
                                                   const std::optional<HttpResponse>& about) {
  registerSecret(options.password);
  OAuthConfig config;
  config.tokenUrl = fmt::format("{}/api/auth/token", options.serverUrl);
  config.timeout = options.tokenTimeout;

  Token token;
  if (!options.username.empty()) {
    OAuthConfig grant = config;
    grant.deadline = options.deadline;
    grant.mayRefuseTheHeader = [&session, &options, &about] {
      return about ? mayRefuseTheHeader(*about) : mayRefuseTheHeader(askAbout(*session, options));
    };
    CARTLY_ASSIGN_OR_RETURN(token,
                            passwordGrant(*session, grant, options.username, options.password));
  } else {
    token.accessToken = options.password;
  }
  auto httpClient = std::make_shared<AuthorizingClient>(session, config, std::move(token));
  return std::make_shared<Mealie05Client>(std::move(httpClient), options.username, options.password,
                                          options.serverUrl, options.requestTimeout);
}

}  // namespace

Status checkAboutAnswer(const HttpResponse& about) {
  if (about.status != 200) return {};
  ServerKind kind = serverKindOf(about.status, about.body);
  if (kind.unreadable) return fail(aboutPageError(about));
  if (kind.version.empty()) {
    return fail(notMealieError(
        "GET /api/app/about answered JSON without a version: this address answers, but not as "
        "Mealie does"));
  }
  return {};
}

Result<std::shared_ptr<Mealie05Client>> signInMealie05(const SignInOptions& options) {
  return signInOver(std::make_shared<HttpSession>(), options, std::nullopt);
}

Result<std::shared_ptr<Client>> signIn(const SignInOptions& options) {
  if (!options.askVersion) {
    CARTLY_ASSIGN_OR_RETURN(auto original, signInMealie05(options));
    return std::shared_ptr<Client>(
        std::make_shared<DetectingClient>(std::move(original), options.username, options.password));
  }
  // Asked before any password goes out: an address where no Mealie answers
  // never gets one.
  auto session = std::make_shared<HttpSession>();
  std::optional<HttpResponse> about;
  if (HttpSession::checkUrl(rootOf(options) + "/api/app/about")) {
    auto answer = askAbout(*session, options);
    if (!answer) return fail(answer.error());
    CARTLY_RETURN_IF_ERROR(checkAboutAnswer(*answer));
    about = std::move(*answer);
  }
  auto original = signInOver(session, options, about);
  if (!original) {
    if (noTokenEndpoint(original.error())) {
      return fail(notMealieError(
          fmt::format("{}: no Mealie answers at this address", original.error().message())));
    }
    return fail(original.error());
  }
  auto client =
      std::make_shared<DetectingClient>(std::move(*original), options.username, options.password);
  if (about) CARTLY_RETURN_IF_ERROR(client->takeAbout(*about));
  CARTLY_RETURN_IF_ERROR(client->askVersion(options.deadline));
  return std::shared_ptr<Client>(std::move(client));
}

}  // namespace cartly
