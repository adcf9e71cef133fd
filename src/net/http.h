// A small HTTP client over libcurl for the server client and its token layer.
// Connections are kept alive between requests: an HttpSession keeps a pool of
// libcurl handles, each used by one thread at a time, and a handle keeps its
// connections open after a request. Redirects are never followed and TLS
// certificates are verified (libcurl's defaults).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "sync/client.h"

namespace cartly {

// Response bodies larger than this fail with "response too large".
inline constexpr size_t kMaxResponseBytes = size_t{16} << 20;

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT", ...
  std::string url;
  // Sent as is; absent for a request without a body.
  std::optional<std::string> body;
  // Complete header lines ("Name: value"). libcurl's own Accept, Expect and
  // body Content-Type headers are suppressed, so only these and the Host,
  // Content-Length and connection headers go out.
  std::vector<std::string> headers;
  // Limit for the whole exchange, body included; zero means none.
  std::chrono::milliseconds timeout{0};
  // When set, the exchange must also end by then; once it has passed, the
  // request fails at once (a temporary failure) without being sent.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // When set, the body of an answer whose status is neither 200 nor 401 is
  // not read: the response comes back with the status and an empty body.
  bool skipOtherBodies = false;
};

struct HttpResponse {
  int status = 0;
  std::string body;
  std::string contentType;
  // The Location header of the final answer, as sent; empty without one.
  std::string location;
};

// A redirect's answer in words, naming where it points (credentials dropped,
// control characters left out) as the server address to use instead: when
// `location` ends with `requestPath` (the path asked for below the server
// address), without it.
std::string redirectMessage(int status, std::string_view location,
                            std::string_view requestPath = {});

// Whether `err` is a failed exchange that may be retried at once.
bool isTemporary(const Error& err);
// The status of a response whose body could not be read, or 0.
int failedResponseStatus(const Error& err);

// Thread-safe: any number of threads may call perform at once.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // One HTTP exchange. Any status is a response; only a failure to get one
  // (or to read its body) is an error, carrying a TransportFailure
  // (sync/client.h) whose kind comes from libcurl's result code. Ends within
  // about a second, failing, once the calling thread's CancelScope flag is
  // set (base/cancel.h).
  Result<HttpResponse> perform(const HttpRequest& request);

  // Fails when `url` cannot be parsed as an http or https URL.
  static Status checkUrl(const std::string& url);

 private:
  // A handle of the pool, or a new one; the caller has it alone until
  // release. The lock covers only the pool, never a transfer.
  void* acquire() EXCLUDES(mu_);
  void release(void* handle) EXCLUDES(mu_);

  Mutex mu_;
  std::vector<void*> idle_ GUARDED_BY(mu_);  // CURL easy handles not in use, most recent last
};

// application/x-www-form-urlencoded encoding of one key or value.
std::string formEscape(std::string_view s);

}  // namespace cartly
