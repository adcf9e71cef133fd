#include "net/mealie05_client.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "lists/list_json.h"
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

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Member `key` of `object`, its name matched without regard to case as the
// list reader matches it (the last of several wins); null when absent.
const nlohmann::json* memberOf(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* found = nullptr;
  for (const auto& [name, value] : object.items()) {
    if (sameName(name, key)) found = &value;
  }
  return found;
}

std::string shown(const nlohmann::json& value) {
  if (value.is_object()) return "an object";
  if (value.is_array()) return "an array";
  std::string text = value.dump();
  return text.size() <= 40 ? text : text.substr(0, 37) + "...";
}

enum class Want { kText, kWholeNumber, kBool, kObject, kArray };

bool holds(const nlohmann::json& v, Want want) {
  switch (want) {
    case Want::kText:
      return v.is_string();
    case Want::kWholeNumber:
      return v.is_number_integer() &&
             (!v.is_number_unsigned() ||
              v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    case Want::kBool:
      return v.is_boolean();
    case Want::kObject:
      return v.is_object();
    case Want::kArray:
      return v.is_array();
  }
  return false;
}

std::string_view wantName(Want want) {
  switch (want) {
    case Want::kText:
      return "a text";
    case Want::kWholeNumber:
      return "a whole number";
    case Want::kBool:
      return "true or false";
    case Want::kObject:
      return "an object";
    case Want::kArray:
      return "a list";
  }
  return "";
}

// The first member of `object` among `members` holding a value of the wrong
// kind (null reads as absent), as `"key" is value, not kind`.
std::optional<std::string> memberFault(
    const nlohmann::json& object,
    std::initializer_list<std::pair<std::string_view, Want>> members) {
  for (const auto& [key, want] : members) {
    const nlohmann::json* v = memberOf(object, key);
    if (v != nullptr && !v->is_null() && !holds(*v, want)) {
      return fmt::format("\"{}\" is {}, not {}", key, shown(*v), wantName(want));
    }
  }
  return std::nullopt;
}

// What a list body the reader refused is: a list with a value the client
// can't take (the reason why, naming the member), or none when the body is
// not a list at all (not JSON, not an object, or an object with none of a
// list's members).
std::optional<SkippedList> unreadableList(int64_t id, std::string_view body,
                                          const Error& readError) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() && isJsonObject(body)) {
    // An object holding a number beyond any double: a list with a value the
    // client can't take, like any other, which costs only itself.
    return SkippedList{.id = id, .reason = readError.message()};
  }
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  if (!memberOf(j, "name") && !memberOf(j, "items") && !memberOf(j, "id")) return std::nullopt;
  SkippedList skipped{.id = id};
  if (const auto* name = memberOf(j, "name"); name && name->is_string()) {
    skipped.name = name->get<std::string>();
  }
  std::optional<std::string> fault = memberFault(j, {{"id", Want::kWholeNumber},
                                                     {"name", Want::kText},
                                                     {"group", Want::kText},
                                                     {"items", Want::kArray},
                                                     {"details", Want::kObject}});
  if (fault) {
    fault = "its " + *fault;
  } else if (const auto* items = memberOf(j, "items"); items && items->is_array()) {
    for (size_t i = 0; i < items->size() && !fault; ++i) {
      const nlohmann::json& item = (*items)[i];
      if (item.is_null()) continue;
      if (!item.is_object()) {
        fault = fmt::format("item {} is {}, not an object", i + 1, shown(item));
        break;
      }
      if (auto f = memberFault(item, {{"title", Want::kText},
                                      {"text", Want::kText},
                                      {"quantity", Want::kWholeNumber},
                                      {"checked", Want::kBool},
                                      {"details", Want::kObject}})) {
        fault = fmt::format("item {}'s {}", i + 1, *f);
      }
    }
  }
  skipped.reason = fault ? *fault : readError.message();
  return skipped;
}

void logSkipped(const SkippedList& s) {
  std::string name;
  for (char c : s.name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  if (name.empty()) {
    logf("skipping list {} from the server: {}", s.id, s.reason);
  } else {
    logf("skipping list {} ({}) from the server: {}", s.id, name, s.reason);
  }
}

// The part of `url` below the server address `server`.
std::string_view pathBelow(std::string_view url, std::string_view server) {
  return url.starts_with(server) ? url.substr(server.size()) : url;
}

}  // namespace

Mealie05Client::Mealie05Client(std::shared_ptr<AuthorizingClient> httpClient, std::string username,
                               std::string password, std::string serverUrl,
                               std::chrono::milliseconds requestTimeout)
    : httpClient_(std::move(httpClient)),
      username_(std::move(username)),
      password_(std::move(password)),
      serverUrl_(std::move(serverUrl)),
      requestTimeout_(requestTimeout) {}

Result<std::string> Mealie05Client::doListRequest(std::string_view method, const std::string& url,
                                                  std::optional<std::string> body,
                                                  std::optional<int64_t> listId) const {
  const auto deadline = std::chrono::steady_clock::now() + requestTimeout_;
  CARTLY_RETURN_IF_ERROR(HttpSession::checkUrl(url));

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
      if (revealsSecret(response->body, password_)) {
        return fail(httpStatusError(fmt::format("Login error: {}", hiddenAnswer(password_)), 401));
      }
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
    case 404:
      if (listId) {
        return fail(httpStatusError(
            fmt::format("the server has no list {} (404 Not Found)", *listId), 404));
      }
      return fail(httpStatusError(
          fmt::format("the server has no {} (404 Not Found)", pathBelow(url, serverUrl_)), 404));
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return fail(httpStatusError(
          redirectMessage(response->status, response->location, pathBelow(url, serverUrl_)),
          response->status));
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

Result<std::string> Mealie05Client::loadBody(int64_t id) const {
  auto body = doListRequest("GET", fmt::format("{}/api/shopping-lists/{}", serverUrl_, id),
                            std::nullopt, id);
  if (!body) return fail(errorf("getting list content {}", body.error()));
  return body;
}

Result<List> Mealie05Client::load(int64_t id) {
  CARTLY_ASSIGN_OR_RETURN(std::string body, loadBody(id));
  if (body.size() < kMinListBody) return List{};
  auto list = extractList(body);
  if (!list) {
    if (auto bad = unreadableList(id, body, list.error())) {
      return fail(Error(fmt::format("list {} from the server can't be read: {}", id, bad->reason),
                        std::make_shared<UnreadableList>()));
    }
    return fail(errorf("unmarshalling list {}", list.error()));
  }
  return list;
}

Result<std::vector<List>> Mealie05Client::lists() {
  std::vector<SkippedList> skipped;
  return readLists(skipped);
}

Result<std::vector<List>> Mealie05Client::readLists(std::vector<SkippedList>& skipped) {
  std::vector<List> lists;
  int64_t limit = 10;
  for (int64_t id = 0; id < limit; ++id) {
    CARTLY_ASSIGN_OR_RETURN(std::string body, loadBody(id));
    if (body.size() < kMinListBody) continue;
    auto list = extractList(body);
    if (!list) {
      auto bad = unreadableList(id, body, list.error());
      if (!bad) return fail(errorf("unmarshalling list {}", list.error()));
      logSkipped(*bad);
      skipped.push_back(std::move(*bad));
      limit = id + 10;  // a list stands at this ID: the next ones may follow
      continue;
    }
    if (list->name.empty()) continue;
    lists.push_back(std::move(*list));
    limit = id + 10;
  }
  return lists;
}

Result<List> Mealie05Client::addList(const std::string& name) {
  if (name.empty()) return fail(Error("list names must be non-empty"));
  std::string body = toJson(newList(name));
  auto answer =
      doListRequest("POST", fmt::format("{}/api/shopping-lists", serverUrl_), std::move(body));
  if (!answer) return fail(errorf("making a shopping-list request to server; {}", answer.error()));
  auto list = extractList(*answer);
  if (!list) return fail(errorf("extracting the list from the server response; {}", list.error()));
  return list;
}

Status Mealie05Client::save(const List& list) {
  std::string body = toJson(list);
  auto answer = doListRequest("PUT", fmt::format("{}/api/shopping-lists/{}", serverUrl_, list.id),
                              std::move(body), list.id);
  if (!answer) return fail(errorf("submitting to server: {}", answer.error()));
  return {};
}

}  // namespace cartly
