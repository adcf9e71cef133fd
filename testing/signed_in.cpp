/*
 * Builds the sign-in functions a session under test is handed, as closures that own what they
 * capture, except the call counter, which is held by reference, so one can wrap another.
 */
#include "testing/signed_in.h"

#include <memory>
#include <string>
#include <utility>

#include "net/sign_in.h"
#include "sync/no_network_client.h"

namespace cartly::testing {

SignIn realSignIn() {
  return [](const std::string& url, const std::string& user, const std::string& password) {
    return signIn({.serverUrl = url, .username = user, .password = password});
  };
}

SessionDeps signedInDeps() {
  SessionDeps deps;
  deps.signIn = realSignIn();
  deps.offlineClient = [] { return std::make_shared<NoNetworkClient>(); };
  return deps;
}

SignIn failingSignIn(Error why) {
  return [why = std::move(why)](const std::string&, const std::string&,
                                const std::string&) -> Result<std::shared_ptr<Client>> {
    // The captured error is const in here, so it can't be moved out, and a repeated sign-in fails
    // with the same error.
    return fail(why);
  };
}

SignIn countedSignIn(std::atomic<int>& count, SignIn inner) {
  return [&count, inner = std::move(inner)](const std::string& url, const std::string& user,
                                            const std::string& password) {
    ++count;
    return inner(url, user, password);
  };
}

}  // namespace cartly::testing
