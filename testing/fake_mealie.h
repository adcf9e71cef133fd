// A fake Mealie server for tests: a real HTTP server on 127.0.0.1 (a free
// port, or the one given) serving the token endpoint and the shopping-list
// endpoints from memory, with fault injection and a request log. Every method
// is thread-safe.
//
//   FakeMealie server;
//   server.addUser("alice", "secret");
//   server.putList(newList("Groceries"));       // stored under the next ID
//   auto client = NewClient(server.url(), "alice", "secret");
//
// Endpoints:
//   POST /api/auth/token                form grant: "password" (username,
//                                       password) or "refresh_token"
//   GET  /api/shopping-lists/{id}       200 with the list, or 200 "null"
//   POST /api/shopping-lists            stores the body under the next ID,
//                                       answers 200 with the stored list
//   PUT  /api/shopping-lists/{id}       replaces the list, answers 200
// List requests need "Authorization: Bearer <token>" with a token the server
// issued or a long-lived one (addToken); otherwise 401 {"detail": ...}.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lists/lists.h"

namespace cartly {

class FakeMealie {
 public:
  // Starts serving at once; port 0 picks a free port.
  explicit FakeMealie(int port = 0);
  // Stops the server; requests still hanging are released.
  ~FakeMealie();
  FakeMealie(const FakeMealie&) = delete;
  FakeMealie& operator=(const FakeMealie&) = delete;

  // "http://127.0.0.1:<port>", no trailing slash.
  std::string url() const;
  int port() const;

  // --- Accounts and tokens.
  void addUser(const std::string& name, const std::string& password);
  // A token accepted on list requests without a grant.
  void addToken(const std::string& token);

  struct TokenOptions {
    std::string type = "bearer";              // "token_type"; empty leaves it out
    std::optional<int64_t> expiresIn = 3600;  // "expires_in" in seconds; none leaves it out
    bool refreshToken = true;                 // answer with a "refresh_token"
    bool formEncoded = false;                 // answer form-encoded instead of JSON
  };
  void setTokenOptions(const TokenOptions& options);
  // Token requests carrying an "Authorization: Basic" header get 401.
  void setRejectBasic(bool reject);
  // Every access and refresh token issued so far.
  std::vector<std::string> issuedTokens() const;

  // --- Lists, stored in memory by ID.
  // Stores `list` under its ID, or under the next ID (one above the highest
  // so far) when the ID is negative. Gives the ID used.
  int64_t putList(List list);
  std::optional<List> getList(int64_t id) const;
  // Every stored list, by ascending ID.
  std::vector<List> lists() const;
  // Answers GET of `id` with exactly `body` (status 200).
  void putRawList(int64_t id, const std::string& body);
  void removeList(int64_t id);

  // --- Faults. A fault answers matching requests instead of the normal
  // handler, for the next `times` requests (or always when times < 0).
  struct Fault {
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    bool hang = false;  // never answer (until the server stops or releaseHangs)
    std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers

    static Fault answer(int status, std::string body = "") {
      Fault f;
      f.status = status;
      f.body = std::move(body);
      return f;
    }
    // Hangs, then (once released) answers 200 "null".
    static Fault hanging() {
      Fault f = answer(200, "null");
      f.hang = true;
      return f;
    }
  };
  // `method` empty matches any method; `path` empty matches any path,
  // otherwise the request path must equal it.
  void inject(const std::string& method, const std::string& path, const Fault& fault,
              int times = -1);
  void clearFaults();
  // Lets every hanging request end (with its fault's status).
  void releaseHangs();

  // --- Request log.
  struct Request {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;
    int remotePort = 0;  // the client's port: one per TCP connection
    // The value of the first header named `name` (any case), or none.
    std::optional<std::string> header(const std::string& name) const;
  };
  std::vector<Request> requests() const;
  // Requests whose path is `path` (any method).
  std::vector<Request> requestsTo(const std::string& path) const;
  size_t requestCount() const;
  void clearRequests();
  // Waits until at least `n` requests were logged; false on time-out.
  bool waitForRequests(size_t n,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until at least `n` requests to `path` were logged; false on time-out.
  bool waitForRequestsTo(const std::string& path, size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The number of distinct client connections among the logged requests.
  size_t connectionCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cartly
