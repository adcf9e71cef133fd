#include "net/mealie05_client.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "net/http.h"
#include "net/oauth2.h"

namespace cartly {
namespace {

// Retries after the first attempt for a temporary transport failure.
constexpr int kMaxRetries = 5;

// Bodies shorter than this ("null", "{}") stand for no list.
constexpr size_t kMinListBody = 5;

// The server's error body: its member "detail" (names matched without regard
// to case), which must be a string when present.
Result<std::string> decodeDetail(std::string_view body) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()));
  }
  if (j.is_null()) return std::string();
  if (!j.is_object())
    return fail(Error(fmt::format("cannot decode a JSON {} as an error body", j.type_name())));
  for (const auto& [key, value] : j.items()) {
    if (key.size() != 6) continue;
    bool match = true;
    for (size_t i = 0; i < 6; ++i) {
      if (std::tolower(static_cast<unsigned char>(key[i])) != "detail"[i]) match = false;
    }
    if (!match) continue;
    if (value.is_null()) return std::string();
    if (!value.is_string()) {
      return fail(Error(
          fmt::format("cannot decode a JSON {} into the text \"detail\"", value.type_name())));
    }
    return value.get<std::string>();
  }
  return std::string();
}

}  // namespace

Mealie05Client::Mealie05Client(std::shared_ptr<AuthorizingClient> httpClient, std::string username,
                               std::string password, std::string serverURL,
                               std::chrono::milliseconds requestTimeout)
    : httpClient_(std::move(httpClient)),
      username_(std::move(username)),
      password_(std::move(password)),
      serverURL_(std::move(serverURL)),
      requestTimeout_(requestTimeout) {}

Result<std::string> Mealie05Client::doListRequest(std::string_view method, const std::string& url,
                                                  std::optional<std::string> body) const {
  const auto deadline = std::chrono::steady_clock::now() + requestTimeout_;
  CARTLY_RETURN_IF_ERROR(HttpSession::checkURL(url));

  HttpRequest req;
  req.method = std::string(method);
  req.url = url;
  req.body = std::move(body);
  req.skipOtherBodies = true;
  // Every attempt, a token renewal before it and the body all fall within
  // the one deadline; attempts after it fail at once.
  req.deadline = deadline;

  std::optional<HttpResponse> response;
  for (int attempt = 0;; ++attempt) {
    auto res = httpClient_->perform(req);
    if (res) {
      response = std::move(*res);
      break;
    }
    // The answer came but its body could not be read (cut off, too large or
    // past the deadline): that is the result, as it stands.
    if (failedResponseStatus(res.error()) != 0) return fail(res.error());
    if (isTemporary(res.error()) && attempt < kMaxRetries) continue;
    logf("executing request: {}", res.error().message());
    return fail(res.error());
  }

  switch (response->status) {
    case 200:
      return std::move(response->body);
    case 401: {
      auto detail = decodeDetail(response->body);
      if (!detail) {
        return fail(
            errorf("extracting error message {}", httpStatusError(detail.error().message(), 401)));
      }
      return fail(httpStatusError("Login error: " + *detail, 401));
    }
    case 405:
      return fail(httpStatusError("Server says \"no\"", 405));
    case 422:
      return fail(httpStatusError("Validation error for data", 422));
    default:
      return fail(httpStatusError(fmt::format("Unknown response from server {}", response->status),
                                  response->status));
  }
}

Result<List> Mealie05Client::extractList(std::string_view body) {
  auto list = parseList(body);
  if (!list) return fail(errorf("parsing the server response {}", list.error()));
  return std::move(*list);
}

Result<List> Mealie05Client::load(int64_t id) {
  auto body =
      doListRequest("GET", fmt::format("{}/api/shopping-lists/{}", serverURL_, id), std::nullopt);
  if (!body) return fail(errorf("getting list content {}", body.error()));
  if (body->size() < kMinListBody) return List{};
  auto list = extractList(*body);
  if (!list) return fail(errorf("unmarshalling list {}", list.error()));
  return list;
}

Result<std::vector<List>> Mealie05Client::lists() {
  std::vector<List> lists;
  int64_t limit = 10;
  for (int64_t id = 0; id < limit; ++id) {
    CARTLY_ASSIGN_OR_RETURN(List list, load(id));
    if (list.name.empty()) continue;
    lists.push_back(std::move(list));
    limit = id + 10;
  }
  return lists;
}

Result<List> Mealie05Client::addList(const std::string& name) {
  if (name.empty()) return fail(Error("list names must be non-empty"));
  std::string body = toJson(newList(name));
  auto answer =
      doListRequest("POST", fmt::format("{}/api/shopping-lists", serverURL_), std::move(body));
  if (!answer) return fail(errorf("making a shopping-list request to server; {}", answer.error()));
  auto list = extractList(*answer);
  if (!list) return fail(errorf("extracting the list from the server response; {}", list.error()));
  return list;
}

Status Mealie05Client::save(const List& list) {
  std::string body = toJson(list);
  auto answer = doListRequest("PUT", fmt::format("{}/api/shopping-lists/{}", serverURL_, list.id),
                              std::move(body));
  if (!answer) return fail(errorf("submitting to server: {}", answer.error()));
  return {};
}

}  // namespace cartly
