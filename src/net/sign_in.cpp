#include "net/sign_in.h"

#include <fmt/format.h>

#include "base/log.h"
#include "net/detecting_client.h"
#include "net/http.h"
#include "net/oauth2.h"

namespace cartly {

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
