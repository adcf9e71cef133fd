#include "net/sign_in.h"

#include <fmt/format.h>

#include "base/log.h"
#include "net/detecting_client.h"
#include "net/http.h"
#include "net/mealie_paths.h"
#include "net/oauth2.h"

namespace cartly {
namespace {

// Whether the server at `options.serverUrl` may be one that refuses the
// empty Basic header of a grant: anything but a current Mealie, which reads
// no header there and counts each refused password towards locking the
// account. Asks GET /api/app/about, which needs no sign-in; a server that
// doesn't answer it may be anything.
bool mayRefuseTheHeader(HttpSession& session, const SignInOptions& options) {
  std::string root = options.serverUrl;
  while (!root.empty() && root.back() == '/') root.pop_back();
  HttpRequest req;
  req.method = "GET";
  req.url = root + "/api/app/about";
  req.headers.emplace_back("Accept: application/json");
  req.timeout = options.tokenTimeout;
  req.deadline = options.deadline;
  auto answer = session.perform(req);
  if (!answer || isServerError(answer->status)) return true;
  ServerKind kind = serverKindOf(answer->status, answer->body);
  return kind.unreadable || kind.api == ServerKind::kOriginal;
}

}  // namespace

Result<std::shared_ptr<Mealie05Client>> signInMealie05(const SignInOptions& options) {
  registerSecret(options.password);
  OAuthConfig config;
  config.tokenUrl = fmt::format("{}/api/auth/token", options.serverUrl);
  config.timeout = options.tokenTimeout;
  auto session = std::make_shared<HttpSession>();

  Token token;
  if (!options.username.empty()) {
    OAuthConfig grant = config;
    grant.deadline = options.deadline;
    grant.mayRefuseTheHeader = [&session, &options] {
      return mayRefuseTheHeader(*session, options);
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

Result<std::shared_ptr<Client>> signIn(const SignInOptions& options) {
  CARTLY_ASSIGN_OR_RETURN(auto original, signInMealie05(options));
  auto client =
      std::make_shared<DetectingClient>(std::move(original), options.username, options.password);
  if (options.askVersion) CARTLY_RETURN_IF_ERROR(client->askVersion(options.deadline));
  return std::shared_ptr<Client>(std::move(client));
}

}  // namespace cartly
