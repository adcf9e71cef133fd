// Signing in to a server: the one way the program and its tests get a client
// for a Mealie server.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "net/http.h"
#include "net/mealie05_client.h"
#include "sync/client.h"

namespace cartly {

// How long a sign-in may take in all when SignInOptions::deadline is set from
// it: the token requests and the version question together.
inline constexpr std::chrono::milliseconds kSignInBudget{10000};

struct SignInOptions {
  std::string serverUrl{};
  // With a user name, a token is fetched with the password grant; with an
  // empty one, `password` is a long-lived token and no request is made. A
  // refused password costs a current Mealie one token request: the grant's
  // second form (passwordGrant) is sent only when GET /api/app/about says
  // the server is not one.
  std::string username{};
  std::string password{};
  // The deadline of one list request, all attempts and the body included.
  std::chrono::milliseconds requestTimeout = Mealie05Client::kRequestTimeout;
  // The deadline of each token request (the grant and every renewal).
  std::chrono::milliseconds tokenTimeout = Mealie05Client::kRequestTimeout;
  // When set, the sign-in's requests all end by then (later renewals of the
  // token are not bound by it).
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  // signIn asks the server which Mealie it is (GET /api/app/about) before
  // any password goes out, rather than at the first list request, and fails
  // when the question gets no answer, or one that is not a Mealie's (a page,
  // JSON without a version: a NotMealie error, and no token request). A
  // server that answers 404 (Mealie 0.5) signs in as before; its token
  // endpoint answering 404 or 405 is NotMealie too, never a refusal.
  bool askVersion = false;
};

// A client for the server at `options.serverUrl`, or why signing in failed
// (the token layer's error: a SignInRefused, HttpStatus or TransportFailure
// tells which way). Logs nothing. Its first list request (or the sign-in
// itself, with askVersion) asks the server which Mealie it is
// (detecting_client.h): a 0.5 server gets Mealie05Client's REST protocol, a
// current one MealieClient's. May be slow: the network is involved. Safe
// from any thread.
Result<std::shared_ptr<Client>> signIn(const SignInOptions& options);

// Fails with a NotMealie error when `about`, a 200 answer of GET
// /api/app/about, is not Mealie's: not a JSON object, or one without a
// version. Other statuses say nothing here.
Status checkAboutAnswer(const HttpResponse& about);

// The same without the question: a client that speaks only Mealie 0.5's REST
// protocol, for its own tests.
Result<std::shared_ptr<Mealie05Client>> signInMealie05(const SignInOptions& options);

}  // namespace cartly
