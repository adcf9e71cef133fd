// MealieExchange: one request to a current Mealie server and what its answer
// means: the token sent with it, a lapsed token renewed by signing in again
// (never with a password the server has refused), temporary transport
// failures retried, and an answer other than 2xx turned into an error that
// carries its status.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/http.h"

namespace cartly {

class AuthorizingClient;

// The path and query of `url`, for messages: the server's address is known
// to the user, and may carry credentials.
std::string_view pathOf(std::string_view url);

// Whether `err` carries an answer whose status means that what the request
// named is not there, or that the path is wrong for this server.
bool answeredNotFound(const Error& err);

// Holds nothing that changes after it is built; safe from several threads at
// once (the token layer has its own lock).
class MealieExchange {
 public:
  // `username` empty: the token is long-lived and a 401 is final; otherwise a
  // 401 signs in again once with `password` and repeats the request.
  MealieExchange(std::shared_ptr<AuthorizingClient> http, std::string username,
                 std::string password, std::chrono::milliseconds requestTimeout);
  MealieExchange(const MealieExchange&) = delete;
  MealieExchange& operator=(const MealieExchange&) = delete;

  // One exchange: the answer when its status is 2xx, otherwise an error
  // carrying an HttpStatus. Temporary transport failures are retried within
  // the request deadline. The error's text names the method and pathOf(url),
  // and never the password, even where the server's answer echoes it.
  Result<HttpResponse> exchange(std::string_view method, const std::string& url,
                                std::optional<std::string> body) const;

 private:
  // The request, its retries within one deadline included; any answer is a
  // result. `tokenSent` is the token the last attempt went out with.
  Result<HttpResponse> send(std::string_view method, const std::string& url,
                            const std::optional<std::string>& body, uint64_t& tokenSent) const;

  const std::shared_ptr<AuthorizingClient> http_;
  const std::string username_;
  const std::string password_;
  const std::chrono::milliseconds requestTimeout_;
};

}  // namespace cartly
