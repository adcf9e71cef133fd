/*
 * Runs an HTTP server on a background thread and answers it from state kept in Impl, which the
 * test reads and changes through FakeMealie's public methods while requests are being served. Each
 * route is wrapped so that a request is logged, offered to the faults, handled, offered to the
 * faults that act after handling, and finally has its answer's size noted in the log. The mutex mu
 * guards the state shared between test and workers, and the condition variable changed wakes both
 * tests waiting for requests and requests held by a fault. The constructor picks the routes by
 * protocol before it starts the thread, and the destructor wakes held requests before it stops the
 * server.
 */
#include "testing/fake_mealie.h"

#include <algorithm>
#include <stdexcept>

#include "testing/fake_mealie_impl.h"

namespace cartly {
namespace {

// Mealie's SECURITY_MAX_LOGIN_ATTEMPTS.
constexpr int kMaxFailedSignIns = 5;

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has.
bool equalsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values other than EOF, so a char above 127 has
           // to pass through unsigned char.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The true turns '+' into a space, as form encoding wants.
std::string urlDecode(const std::string& s) {
  return httplib::detail::decode_url(s, true);
}

// Splits before decoding, so an encoded separator stays in its value: "password=a%26b" gives
// "a&b". A key without '=' gets an empty value, and of a repeated key the first value stays, since
// emplace doesn't overwrite.
std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  // The bound includes body.size(): after a trailing '&', start equals the size, substr gives an
  // empty pair that is skipped, and the missing '&' ends the loop. An empty body takes the same
  // path and gives an empty map.
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    std::string pair =
        body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    if (!pair.empty()) {
      out.emplace(urlDecode(pair.substr(0, eq)),
                  eq == std::string::npos ? std::string() : urlDecode(pair.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// Callers put the result straight after a colon without quotes of their own, so it has to be a
// complete JSON string.
std::string jsonEscape(const std::string& s) {
  std::string out;
  appendJsonString(out, s);
  return out;
}

}  // namespace

// Scans the headers instead of using find, because the map keeps names as sent and its lookup is
// case-sensitive.
std::optional<std::string> FakeMealie::Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (equalsNoCase(k, name)) return v;
  }
  return std::nullopt;
}

FakeMealie::Impl::Recorded FakeMealie::Impl::record(const httplib::Request& req) {
  Request r;
  r.method = req.method;
  r.path = req.path;
  if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) {
    // httplib adds these itself; they were not sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
      continue;
    r.headers.emplace(k, v);
  }
  r.body = req.body;
  r.remotePort = req.remote_port;
  // The log entry and the hang generation are taken under one lock. A test that sees the request
  // in the log and then calls releaseHangs therefore always raises the generation above the one
  // returned here.
  std::lock_guard lock(mu);
  log.push_back(std::move(r));
  changed.notify_all();
  return {log.size() - 1, hangGeneration};
}

void FakeMealie::Impl::recordAnswer(size_t index, size_t bytes) {
  std::lock_guard lock(mu);
  // The log may have been cleared while the request was answered.
  if (index < log.size()) log[index].answerBytes = bytes;
}

// Applies a matching fault of the kind `afterHandling` says; true when it
// answered the request.
bool FakeMealie::Impl::applyFault(const httplib::Request& req, httplib::Response& res,
                                  bool afterHandling, uint64_t generation) {
  // Faults are tried in the order they were injected, and only the first match of the wanted phase
  // is used.
  std::unique_lock lock(mu);
  auto it = std::find_if(faults.begin(), faults.end(), [&](const Injected& f) {
    return (f.method.empty() || f.method == req.method) && (f.path.empty() || f.path == req.path) &&
           f.fault.afterHandling == afterHandling;
  });
  if (it == faults.end()) return false;
  // Copied because the entry may be erased on the next line, and because the waits below give up
  // the lock, during which the list of faults can change.
  Fault fault = it->fault;
  // With times 2, the first match leaves 1 and the second reaches 0 and removes the fault. A
  // negative count is never lowered, so that fault stays until clearFaults.
  if (it->times > 0 && --it->times == 0) faults.erase(it);
  if (fault.delay.count() > 0) {
    // Only a stopping server cuts the delay short; other notifications just re-check the
    // predicate. The answer is left untouched: before handling, the false returned lets the
    // handler run, and after it the handler's own answer goes out.
    changed.wait_for(lock, fault.delay, [&] { return stopping; });
    return afterHandling;
  }
  if (fault.hang) {
    // Waits for a generation other than the request's own. If it was logged at 3 and releaseHangs
    // has already made it 4, the wait ends at once.
    changed.wait(lock, [&] { return stopping || hangGeneration != generation; });
  }
  res.status = fault.status;
  for (const auto& [name, value] : fault.headers) res.set_header(name.c_str(), value);
  res.set_content(fault.body, fault.contentType.c_str());
  return true;
}

// Locks mu itself, so callers must not hold it.
bool FakeMealie::Impl::authorised(const httplib::Request& req) {
  std::string auth = req.get_header_value("Authorization");
  if (auth.rfind("Bearer ", 0) != 0) return false;
  std::lock_guard lock(mu);
  const std::string token = auth.substr(7);
  // Only tokens with an entry in tokenExpiry age. The comparison is >=, so a token is refused from
  // the very instant it expires, although it remains in accessTokens.
  if (auto expiry = tokenExpiry.find(token);
      expiry != tokenExpiry.end() && std::chrono::steady_clock::now() >= expiry->second) {
    return false;
  }
  return accessTokens.count(token) > 0;
}

// Touches only the answer and no shared state, so it can be called with or without mu held.
void FakeMealie::Impl::answerDetail(httplib::Response& res, int status, const std::string& detail) {
  res.status = status;
  res.set_content("{\"detail\":" + jsonEscape(detail) + "}", "application/json");
}

void FakeMealie::Impl::answerJson(httplib::Response& res, int status, const fake::Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void FakeMealie::Impl::handleToken(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lock(mu);
  if (rejectBasic && req.get_header_value("Authorization").rfind("Basic", 0) == 0) {
    return answerDetail(res, 401, "Basic authorisation is not accepted");
  }
  // Fields are read with operator[] below, so a missing one counts as an empty string.
  auto form = parseForm(req.body);
  std::string grant = form["grant_type"];
  // Current Mealie takes a plain login form; the grant is optional there.
  if (grant.empty() && isModern()) grant = "password";
  if (grant == "password") {
    auto user = users.find(form["username"]);
    if (api == MealieApi::kV3 && user != users.end()) {
      // Mealie counts a user's refused passwords and, from the fifth in a
      // row, refuses every sign-in, the right password included.
      int& failed = failedSignIns[user->first];
      // The check comes before the password is compared. Wrong passwords one to five get 401 and
      // raise the count from 0 to 5; the sixth attempt finds 5 and gets 423, whatever its
      // password.
      if (failed >= kMaxFailedSignIns) return answerDetail(res, 423, "User is locked out");
      if (user->second != form["password"]) {
        ++failed;
        return answerDetail(res, 401, "Unauthorized");
      }
      failed = 0;
    } else if (user == users.end() || user->second != form["password"]) {
      return answerDetail(res, 401, isModern() ? "Unauthorized" : "Unable to validate credentials");
    }
  } else if (grant == "refresh_token") {
    // The refresh token is not removed when used, so it can be exchanged again.
    if (refreshTokens.count(form["refresh_token"]) == 0) {
      return answerDetail(res, 401, "Invalid refresh token");
    }
  } else {
    return answerDetail(res, 422, "unsupported grant type");
  }
  issueToken(res);
}

void FakeMealie::Impl::handleRefresh(const httplib::Request& req, httplib::Response& res) {
  // Runs before the lock is taken here, since authorised takes mu itself.
  if (!authorised(req)) return answerDetail(res, 401, "Could not validate credentials");
  std::unique_lock lock(mu);
  const std::string token = req.get_header_value("Authorization").substr(7);
  // Tells sessions from long-lived tokens: addToken puts its token in accessTokens but not in
  // issued, so such a token passes authorised and is turned down here.
  if (std::find(issued.begin(), issued.end(), token) == issued.end()) {
    return answerDetail(res, 400, "API tokens cannot be exchanged for a session token");
  }
  issueToken(res);
}

// Expects the caller to hold mu. The counter keeps the tokens of one server distinct, and the port
// those of servers running side by side.
void FakeMealie::Impl::issueToken(httplib::Response& res) {
  ++tokenCounter;
  std::string access = "fake-access-" + std::to_string(port) + "-" + std::to_string(tokenCounter);
  std::string refresh = "fake-refresh-" + std::to_string(port) + "-" + std::to_string(tokenCounter);
  accessTokens.insert(access);
  issued.push_back(access);
  const TokenOptions& o = tokenOptions;
  // Outside v3 the lifetime is only announced in the answer, and the token goes on working after
  // it.
  if (api == MealieApi::kV3 && o.expiresIn) {
    tokenExpiry[access] = std::chrono::steady_clock::now() + std::chrono::seconds(*o.expiresIn);
  }
  if (o.refreshToken) {
    refreshTokens.insert(refresh);
    issued.push_back(refresh);
  }
  if (o.formEncoded) {
    std::string body = "access_token=" + access;
    if (!o.type.empty()) body += "&token_type=" + o.type;
    if (o.refreshToken) body += "&refresh_token=" + refresh;
    if (o.expiresIn) body += "&expires_in=" + std::to_string(*o.expiresIn);
    res.set_content(body, "application/x-www-form-urlencoded");
    return;
  }
  std::string body = "{\"access_token\":" + jsonEscape(access);
  if (!o.type.empty()) body += ",\"token_type\":" + jsonEscape(o.type);
  if (o.refreshToken) body += ",\"refresh_token\":" + jsonEscape(refresh);
  if (o.expiresIn) body += ",\"expires_in\":" + std::to_string(*o.expiresIn);
  body += "}";
  res.set_content(body, "application/json");
}

int64_t FakeMealie::Impl::storeLocked(List list) {
  // One above the highest stored key, and at least 1: keys up to 7 give 8, while a lone key of -3,
  // possible through putRawList, would give -2 and is raised to 1.
  if (list.id < 0) list.id = bodies.empty() ? 1 : std::max<int64_t>(bodies.rbegin()->first + 1, 1);
  bodies[list.id] = toJson(list);
  return list.id;
}

void FakeMealie::Impl::handleGet(const httplib::Request& req, httplib::Response& res) {
  int64_t id = std::stoll(req.matches[1]);
  std::lock_guard lock(mu);
  auto it = bodies.find(id);
  // The stored text goes out as it is, without parsing, which lets putRawList serve a body that is
  // no valid list.
  res.set_content(it == bodies.end() ? std::string("null") : it->second, "application/json");
}

void FakeMealie::Impl::handleStore(const httplib::Request& req, httplib::Response& res,
                                   std::optional<int64_t> id) {
  // Parsed before anything is touched, so a refused body leaves the stored lists unchanged.
  auto list = parseList(req.body);
  if (!list) return answerDetail(res, 422, list.error().message());
  std::lock_guard lock(mu);
  int64_t stored;
  if (id) {
    // The ID in the path wins over the one in the body, and the list need not exist yet.
    list->id = *id;
    stored = *id;
    bodies[stored] = toJson(*list);
  } else {
    // Drops the ID the client sent, so that storeLocked hands out the next one rather than
    // overwriting a list.
    list->id = -1;
    stored = storeLocked(std::move(*list));
  }
  res.set_content(bodies[stored], "application/json");
}

FakeMealie::FakeMealie(int port, MealieApi api) : impl_(std::make_unique<Impl>(api)) {
  // The handlers and the server thread keep this raw pointer. It stays good because impl_ owns the
  // object, FakeMealie can't be copied or moved, and the destructor joins the thread before impl_
  // goes.
  Impl* d = impl_.get();
  if (d->isModern()) {
    // v3 gives its tokens' lifetime, Mealie's TOKEN_TIME: 48 hours unless
    // the server says otherwise.
    d->tokenOptions.expiresIn =
        api == MealieApi::kV3 ? std::optional<int64_t>(48 * 3600) : std::optional<int64_t>();
    d->tokenOptions.refreshToken = false;
    d->aboutVersion = api == MealieApi::kV1   ? "v1.12.0"
                      : api == MealieApi::kV3 ? "v3.31.0"
                                              : "v2.0.0";
  }
  auto& s = d->server;
  // Enough workers for the idle keep-alive connections of several clients
  // plus hanging requests.
  s.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // A high limit keeps the server from closing a busy connection after a number of requests, which
  // would make connectionCount report more connections than the client chose to open.
  s.set_keep_alive_max_count(100000);
  s.set_keep_alive_timeout(2);
  s.set_tcp_nodelay(true);

  auto guarded = [d](auto handler) {
    return [d, handler](const httplib::Request& req, httplib::Response& res) {
      // A hang waits for a releaseHangs() after the request was logged: one
      // made between the two must still release it.
      const auto [entry, generation] = d->record(req);
      // A fault that answers here skips both the handler and the second phase, so the request
      // changes nothing.
      if (!d->applyFault(req, res, false, generation)) {
        handler(req, res);
        (void)d->applyFault(req, res, true, generation);
      }
      d->recordAnswer(entry, res.body.size());
    };
  };
  auto listGuarded = [d, guarded](auto handler) {
    return guarded([d, handler](const httplib::Request& req, httplib::Response& res) {
      // The token check sits inside guarded: a refused request is still logged, and an injected
      // fault answers even a request without a token.
      if (!d->authorised(req)) return Impl::answerDetail(res, 401, "Not authenticated");
      handler(req, res);
    });
  };
  // Anything else is logged and answered 404, like a server without it.
  auto notFound = guarded([](const httplib::Request&, httplib::Response& r) {
    Impl::answerDetail(r, 404, "Not Found");
  });
  s.Post("/api/auth/token",
         guarded([d](const httplib::Request& q, httplib::Response& r) { d->handleToken(q, r); }));
  if (api == MealieApi::kV3) {
    s.Post("/api/auth/refresh", guarded([d](const httplib::Request& q, httplib::Response& r) {
             d->handleRefresh(q, r);
           }));
  } else if (d->isModern()) {
    // Before v3 the refresh was a GET.
    s.Post("/api/auth/refresh", guarded([](const httplib::Request&, httplib::Response& r) {
             Impl::answerDetail(r, 405, "Method Not Allowed");
           }));
  }
  if (d->isModern()) {
    s.Get("/api/app/about",
          guarded([d](const httplib::Request& q, httplib::Response& r) { d->handleAbout(q, r); }));
    // kind is captured by value because the loop variable is gone when a request arrives; the
    // string literal it points to lives on.
    for (const auto& [path, kind] :
         {std::pair{"/api/units", "units"}, std::pair{"/api/foods", "foods"},
          std::pair{"/api/groups/labels", "labels"}}) {
      s.Get(path, guarded([d, kind](const httplib::Request& q, httplib::Response& r) {
              d->handleCatalog(q, r, kind);
            }));
    }
    auto shopping = guarded([d](const httplib::Request& q, httplib::Response& r) {
      d->handleShopping(q, r, q.matches[1]);
    });
    for (const char* pattern : {R"(/api/(households|groups)/shopping(/.*)?)"}) {
      s.Get(pattern, shopping);
      s.Post(pattern, shopping);
      s.Put(pattern, shopping);
      s.Delete(pattern, shopping);
      s.Patch(pattern, shopping);
    }
  } else {
    s.Get(
        R"(/api/shopping-lists/(-?\d+))",
        listGuarded([d](const httplib::Request& q, httplib::Response& r) { d->handleGet(q, r); }));
    s.Post("/api/shopping-lists", listGuarded([d](const httplib::Request& q, httplib::Response& r) {
             d->handleStore(q, r, std::nullopt);
           }));
    s.Put(R"(/api/shopping-lists/(-?\d+))",
          listGuarded([d](const httplib::Request& q, httplib::Response& r) {
            d->handleStore(q, r, std::stoll(q.matches[1]));
          }));
  }
  // Must be registered last: httplib takes the first pattern that matches, and this one matches
  // every path. It is guarded too, so faults can be injected for paths the server doesn't have.
  for (const char* pattern : {R"(/.*)"}) {
    s.Get(pattern, notFound);
    s.Post(pattern, notFound);
    s.Put(pattern, notFound);
    s.Delete(pattern, notFound);
    s.Patch(pattern, notFound);
  }

  if (port == 0) {
    d->port = s.bind_to_any_port("127.0.0.1");
  } else if (s.bind_to_port("127.0.0.1", port)) {
    d->port = port;
  } else {
    d->port = -1;
  }
  // Thrown before the thread exists, so there is nothing to stop or join.
  if (d->port <= 0) throw std::runtime_error("fake Mealie server: cannot bind 127.0.0.1");
  // The socket listens already: connections made before the loop starts wait
  // in the backlog.
  d->thread = std::thread([d] { d->server.listen_after_bind(); });
  // stop() only ends a loop that already runs: wait for it to start, so that
  // a server destroyed at once still shuts down.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Gives up after the deadline and lets the constructor return all the same.
  while (!s.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeMealie::~FakeMealie() {
  {
    // Set under mu so that a request between testing its predicate and going to sleep can't miss
    // the wake-up. It must come before stop(): the server's loop joins its workers as it ends, and
    // one still held by a fault would keep the join below waiting.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeMealie::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}
int FakeMealie::port() const {
  return impl_->port;
}
MealieApi FakeMealie::api() const {
  return impl_->api;
}

// Adding a known name again changes the password but not the count of refused sign-ins, so a
// locked user stays locked.
void FakeMealie::addUser(const std::string& name, const std::string& password) {
  std::lock_guard lock(impl_->mu);
  impl_->users[name] = password;
}

void FakeMealie::addToken(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  impl_->accessTokens.insert(token);
}

// Replaces all options at once and affects only tokens issued later. In the modern modes a default
// TokenOptions brings back the refresh token and a lifetime of 3600 seconds.
void FakeMealie::setTokenOptions(const TokenOptions& options) {
  std::lock_guard lock(impl_->mu);
  impl_->tokenOptions = options;
}

void FakeMealie::setRejectBasic(bool reject) {
  std::lock_guard lock(impl_->mu);
  impl_->rejectBasic = reject;
}

std::vector<std::string> FakeMealie::issuedTokens() const {
  std::lock_guard lock(impl_->mu);
  return impl_->issued;
}

int64_t FakeMealie::putList(List list) {
  std::lock_guard lock(impl_->mu);
  return impl_->storeLocked(std::move(list));
}

// Gives none both for an unknown ID and for a raw body that doesn't parse as a list.
std::optional<List> FakeMealie::getList(int64_t id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->bodies.find(id);
  if (it == impl_->bodies.end()) return std::nullopt;
  auto list = parseList(it->second);
  if (!list) return std::nullopt;
  return *list;
}

std::vector<List> FakeMealie::lists() const {
  std::lock_guard lock(impl_->mu);
  std::vector<List> out;
  for (const auto& [id, body] : impl_->bodies) {
    // Raw bodies that don't parse are left out, so the result can be shorter than the number of
    // stored IDs.
    if (auto list = parseList(body)) out.push_back(std::move(*list));
  }
  return out;
}

void FakeMealie::putRawList(int64_t id, const std::string& body) {
  std::lock_guard lock(impl_->mu);
  impl_->bodies[id] = body;
}

void FakeMealie::removeList(int64_t id) {
  std::lock_guard lock(impl_->mu);
  impl_->bodies.erase(id);
}

void FakeMealie::inject(const std::string& method, const std::string& path, const Fault& fault,
                        int times) {
  // A stored count of 0 would never be lowered or removed by applyFault and so would act like a
  // negative one, matching forever.
  if (times == 0) return;
  std::lock_guard lock(impl_->mu);
  impl_->faults.push_back({method, path, fault, times});
}

// Requests already held by a fault work on their own copy and stay held; releaseHangs lets them
// go.
void FakeMealie::clearFaults() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

void FakeMealie::releaseHangs() {
  std::lock_guard lock(impl_->mu);
  // Frees only requests logged before this call. Later ones record the new generation and hang
  // again while the fault remains.
  ++impl_->hangGeneration;
  impl_->changed.notify_all();
}

std::vector<FakeMealie::Request> FakeMealie::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<FakeMealie::Request> FakeMealie::requestsTo(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<Request> out;
  for (const auto& r : impl_->log) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

size_t FakeMealie::requestCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log.size();
}

void FakeMealie::clearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

// Requests are logged before they are handled, so true doesn't mean that they were answered or
// that their changes are made. The count covers what is in the log now, so clearRequests starts it
// afresh.
bool FakeMealie::waitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= n; });
}

bool FakeMealie::waitForRequestsTo(const std::string& path, size_t n,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // Each logged request wakes this wait, which then recounts the whole log under the lock.
  return impl_->changed.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                             [&](const Request& r) { return r.path == path; })) >=
           n;
  });
}

// Counts distinct client ports: requests from ports 5001, 5001 and 5002 make 2. Connections whose
// requests were cleared from the log don't count.
size_t FakeMealie::connectionCount() const {
  std::lock_guard lock(impl_->mu);
  std::set<int> ports;
  for (const auto& r : impl_->log) ports.insert(r.remotePort);
  return ports.size();
}

}  // namespace cartly
