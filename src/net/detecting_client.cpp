/*
 * Learns from GET /api/app/about which protocol the server speaks and forwards calls to the
 * matching client. List requests go through resolve, which asks while holding mu_ if chosen_ is
 * still empty and passes the answer to choose; takeAbout feeds choose an answer obtained
 * elsewhere. Once set, chosen_ stays for the life of the object, while a failed exchange or a
 * server error leaves it empty for the next call to ask again. changedLists and catalog only look
 * at chosen_ and never send the question.
 */
#include "net/detecting_client.h"

#include <fmt/format.h>

#include <algorithm>

#include "net/oauth2.h"

namespace cartly {

// The content type is the server's own text, so just its first 64 bytes, and of those only
// printable ASCII, reach the message.
Error aboutPageError(const HttpResponse& about) {
  std::string type;
  for (char c : about.contentType.substr(0, 64)) {
    if (c >= 0x20 && c < 0x7f) type.push_back(c);
  }
  return notMealieError(fmt::format(
      "GET /api/app/about answered 200 with {} instead of Mealie's JSON: another site or a "
      "proxy may be answering at the server address",
      type.empty() ? std::string("something else") : "a page of type " + type));
}

DetectingClient::DetectingClient(std::shared_ptr<Mealie05Client> original, std::string username,
                                 std::string password)
    : original_(std::move(original)),
      username_(std::move(username)),
      password_(std::move(password)) {}

Status DetectingClient::askVersion(std::optional<std::chrono::steady_clock::time_point> deadline) {
  // resolve reports success with the original client when the exchange fails; this is how that
  // failure still gets out.
  std::optional<Error> noAnswer;
  CARTLY_RETURN_IF_ERROR(resolve(deadline, &noAnswer));
  if (noAnswer) return fail(*noAnswer);
  return {};
}

std::string DetectingClient::root() const {
  std::string root = original_->serverUrl();
  while (!root.empty() && root.back() == '/') root.pop_back();
  // No trailing slash is left, so paths that begin with one can be appended: "base//" becomes
  // "base".
  return root;
}

Status DetectingClient::takeAbout(const HttpResponse& about) {
  MutexLock lock(mu_);
  // A choice already made stands, and `about` is not looked at.
  if (chosen_) return {};
  CARTLY_RETURN_IF_ERROR(choose(about, root()));
  return {};
}

// Takes no lock and leaves chosen_ alone, so it doesn't wait for a question in progress. A 404,
// for example, counts as reachable.
Status DetectingClient::reachable() {
  HttpRequest req;
  req.method = "GET";
  req.url = root() + "/api/app/about";
  req.headers.emplace_back("Accept: application/json");
  req.timeout = std::min(original_->requestTimeout(), kReachableTimeout);
  if (!HttpSession::checkUrl(req.url))
    return fail(Error(fmt::format("bad server URL {}", req.url)));
  CARTLY_ASSIGN_OR_RETURN(auto answer, original_->httpClient()->session().perform(req));
  if (isServerError(answer.status)) {
    return fail(httpStatusError(
        fmt::format("GET /api/app/about answered {}: the server is not there yet", answer.status),
        answer.status));
  }
  return {};
}

Result<std::shared_ptr<Client>> DetectingClient::resolve(
    std::optional<std::chrono::steady_clock::time_point> deadline, std::optional<Error>* noAnswer) {
  // Held during the exchange: if two threads make the first call together, the second waits here
  // and then finds chosen_ set.
  MutexLock lock(mu_);
  if (chosen_) return chosen_;

  const std::string root = this->root();
  HttpRequest req;
  req.method = "GET";
  req.url = root + "/api/app/about";
  req.headers.emplace_back("Accept: application/json");
  req.timeout = original_->requestTimeout();
  req.deadline = deadline;
  // The original client says why.
  if (!HttpSession::checkUrl(req.url)) return std::shared_ptr<Client>(original_);
  auto answer = original_->httpClient()->session().perform(req);
  if (!answer && noAnswer != nullptr) *noAnswer = answer.error();
  // No answer yet: this call goes the original way (failing as it always
  // has when the server can't be reached), and the next one asks again.
  if (!answer) return std::shared_ptr<Client>(original_);
  return choose(*answer, root);
}

Result<std::shared_ptr<Client>> DetectingClient::choose(const HttpResponse& answer,
                                                        const std::string& root) {
  // Returns before version_ or chosen_ is touched, which keeps the question open.
  if (isServerError(answer.status)) return std::shared_ptr<Client>(original_);
  ServerKind kind = serverKindOf(answer.status, answer.body);
  if (kind.unreadable) return fail(aboutPageError(answer));
  {
    // The inner scope frees versionMu_ before the token layer's lock is taken below.
    MutexLock versionLock(versionMu_);
    version_ = kind.version;
  }
  if (kind.api == ServerKind::kOriginal) {
    chosen_ = original_;
    return chosen_;
  }
  // The token layer's lock is taken inside this one, never the other way.
  original_->httpClient()->keepAsCurrentMealie(
      {.refreshUrl = root + "/api/auth/refresh", .username = username_, .password = password_});
  // Both clients use the same HTTP client, which has been switched to the current server's ways
  // just above, before anyone can get this one from chosen_.
  chosen_ = std::make_shared<MealieClient>(original_->httpClient(), pathsFor(kind, root), username_,
                                           password_, original_->requestTimeout());
  return chosen_;
}

std::string DetectingClient::serverVersion() const {
  MutexLock lock(versionMu_);
  return version_;
}

Result<List> DetectingClient::addList(const std::string& name) {
  // resolve has let go of mu_ when it returns, so list requests don't hold one another up once the
  // client is known. The other list calls below work alike.
  CARTLY_ASSIGN_OR_RETURN(auto client, resolve());
  return client->addList(name);
}
Result<List> DetectingClient::addMarkedList(const std::string& name, const std::string& marker) {
  CARTLY_ASSIGN_OR_RETURN(auto client, resolve());
  return client->addMarkedList(name, marker);
}
Result<std::vector<List>> DetectingClient::lists() {
  CARTLY_ASSIGN_OR_RETURN(auto client, resolve());
  return client->lists();
}
Result<std::vector<List>> DetectingClient::readLists(std::vector<SkippedList>& skipped) {
  CARTLY_ASSIGN_OR_RETURN(auto client, resolve());
  return client->readLists(skipped);
}
Result<List> DetectingClient::load(int64_t id) {
  CARTLY_ASSIGN_OR_RETURN(auto client, resolve());
  return client->load(id);
}
Status DetectingClient::save(const List& list) {
  CARTLY_ASSIGN_OR_RETURN(auto client, resolve());
  return client->save(list);
}
Result<std::optional<std::vector<List>>> DetectingClient::changedLists() {
  std::shared_ptr<Client> chosen;
  {
    // Only the pointer is copied under the lock; the request runs outside it, and the copy keeps
    // the client alive meanwhile.
    MutexLock lock(mu_);
    chosen = chosen_;
  }
  if (!chosen) return std::optional<std::vector<List>>();
  return chosen->changedLists();
}

Result<Catalog> DetectingClient::catalog() {
  std::shared_ptr<Client> chosen;
  {
    // As in changedLists, the lock covers the copy and not the request.
    MutexLock lock(mu_);
    chosen = chosen_;
  }
  if (!chosen) return fail(Error("the server has not been asked which Mealie it is yet"));
  return chosen->catalog();
}

}  // namespace cartly
