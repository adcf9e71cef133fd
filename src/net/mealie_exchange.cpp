/*
 * Sends one request to the server and turns whatever comes back into either a 2xx answer or an
 * error with context. exchange() drives it: send() performs the request and its transport retries,
 * and a 401 may lead to one new sign-in and one more send(). What remains is sorted by status, and
 * error texts are built from pathOf() and the server's own reason. Callers can then branch on the
 * status in the error, as answeredNotFound() does.
 */
#include "net/mealie_exchange.h"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "net/oauth2.h"
#include "sync/client.h"

namespace cartly {
namespace {

using nlohmann::json;

// Counts repeats after the first attempt, so a request goes out at most six times per send().
constexpr int kMaxRetries = 5;

// The server's reason in an error answer ({"detail": "..."}), if it gave one.
std::string reasonOf(const HttpResponse& r) {
  // A body that isn't JSON, such as an HTML error page, throws here and ends as an empty reason.
  try {
    json j = json::parse(r.body);
    if (j.is_object()) {
      if (auto d = j.find("detail"); d != j.end()) {
        if (d->is_string()) return d->get<std::string>();
        if (d->is_object() && d->contains("message") && (*d)["message"].is_string()) {
          return (*d)["message"].get<std::string>();
        }
        // A detail of another shape, such as an array, is given as its JSON text.
        return d->dump();
      }
    }
  } catch (const json::exception&) {
  }
  return {};
}

}  // namespace

std::string_view pathOf(std::string_view url) {
  auto scheme = url.find("://");
  auto slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos ? url : url.substr(slash);
}

bool answeredNotFound(const Error& err) {
  std::optional<int> status = httpStatusOf(err);
  return status && meaningOfStatus(*status) == StatusMeaning::kNotFound;
}

MealieExchange::MealieExchange(std::shared_ptr<AuthorizingClient> http, std::string username,
                               std::string password, std::chrono::milliseconds requestTimeout)
    : http_(std::move(http)),
      username_(std::move(username)),
      password_(std::move(password)),
      requestTimeout_(requestTimeout) {}

Result<HttpResponse> MealieExchange::send(std::string_view method, const std::string& url,
                                          const std::optional<std::string>& body,
                                          uint64_t& tokenSent) const {
  CARTLY_RETURN_IF_ERROR(HttpSession::checkUrl(url));
  HttpRequest req;
  req.method = std::string(method);
  req.url = url;
  req.body = body;
  req.headers.emplace_back("Accept: application/json");
  if (body) req.headers.emplace_back("Content-Type: application/json");
  // Set once, before the loop, so the retries share one time budget; the second send() after a
  // sign-in gets a new one.
  req.deadline = std::chrono::steady_clock::now() + requestTimeout_;
  for (int attempt = 0;; ++attempt) {
    auto res = http_->perform(req, tokenSent);
    // An error that already carries a response status is not repeated, even if it is temporary:
    // the server has answered.
    if (res || failedResponseStatus(res.error()) != 0) return res;
    if (isTemporary(res.error()) && attempt < kMaxRetries) continue;
    return res;
  }
}

Result<HttpResponse> MealieExchange::exchange(std::string_view method, const std::string& url,
                                              std::optional<std::string> body) const {
  uint64_t tokenSent = 0;
  auto res = send(method, url, body, tokenSent);
  if (res && res->status == 401 && !username_.empty()) {
    // A token that lapsed without an expiry the client knew of (before v3
    // none is given; the computer may have slept through one) shows only
    // as a 401.
    if (Status renewed = http_->signInAgain(username_, password_, tokenSent); !renewed) {
      std::string text = fmt::format("{} {}: signing in again: {}", method, pathOf(url),
                                     renewed.error().message());
      // The password refused: a SignInRefused, which stops the store's
      // rounds from trying it again.
      if (const auto* refused = detailOf<SignInRefused>(renewed.error())) {
        return fail(signInRefusedError(std::move(text), refused->status));
      }
      // A sign-in that failed for another reason keeps the 401 status of the original answer.
      return fail(httpStatusError(std::move(text), 401));
    }
    // Not a loop: a second 401 falls through to the checks below and becomes an ordinary error.
    res = send(method, url, body, tokenSent);
  }
  if (!res) return fail(errorf("{} {}: {}", method, pathOf(url), res.error()));
  if (meaningOfStatus(res->status) == StatusMeaning::kSuccess) return res;
  if (res->status >= 300 && res->status <= 399 && !res->location.empty()) {
    return fail(
        httpStatusError(fmt::format("{} {}: {}", method, pathOf(url),
                                    redirectMessage(res->status, res->location, pathOf(url))),
                        res->status));
  }
  // The whole body is checked before a reason is taken from it, since the reason ends up in the
  // error text.
  std::string reason =
      revealsSecret(res->body, password_) ? std::string(hiddenAnswer(password_)) : reasonOf(*res);
  return fail(httpStatusError(fmt::format("{} {}: the server answered {}{}{}", method, pathOf(url),
                                          res->status, reason.empty() ? "" : ": ", reason),
                              res->status));
}

}  // namespace cartly
