/*
 * Performs single HTTP requests with libcurl and turns failed exchanges into errors that carry a
 * TransportFailure. perform borrows a handle from the session's idle pool, sets its options and
 * runs it, while the callbacks fill or stop a Transfer on perform's stack; then it detaches its
 * pointers and gives the handle back. An error status such as 404 is still a response, not an
 * Error. The mutex guards just the pool, so requests of one session can run side by side, each on
 * its own handle.
 */
#include "net/http.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "base/cancel.h"
#include "base/log.h"

namespace cartly {
namespace {

// Handles kept idle per session; more than this many at once are closed
// after use.
constexpr size_t kMaxIdleHandles = 16;

// The initialiser of a local static runs once even when several threads arrive together, and the
// others wait until it is done.
void globalInit() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// Folds ASCII letters only and ignores the locale, which is enough for header names: "Location: x"
// matches "location:".
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// What the callbacks and perform share about one request. libcurl holds a bare pointer to it, so
// it has to outlive curl_easy_perform.
struct Transfer {
  CURL* handle = nullptr;
  bool skipOtherBodies = false;
  bool skipped = false;   // stopped after the headers of an answer not read
  bool tooLarge = false;  // the body grew past kMaxResponseBytes
  std::string body;
  std::string location;  // of the header block read last
};

// libcurl calls this once per header line, which is not null-terminated. Returning anything but
// `n` makes the transfer end with CURLE_WRITE_ERROR.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (startsWithNoCase(line, "HTTP/")) {
    t->location.clear();  // a new header block: an interim answer's headers don't count
  } else if (startsWithNoCase(line, "location:")) {
    // 9 is the length of "location:".
    line.remove_prefix(9);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    // Keeps at most 2048 bytes of what the server sent.
    t->location = std::string(line.substr(0, 2048));
  }
  if (!t->skipOtherBodies) return n;
  // The blank line ends a header block; a final status that we do not read
  // the body of ends the transfer here.
  if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    // Below 200 the answer is interim and the real one follows; the bodies of 200 and 401 are
    // wanted. A 404 stops here, a 100 goes on.
    if (status >= 200 && status != 200 && status != 401) {
      // Lets perform tell this deliberate stop from a real write error, as both come back as
      // CURLE_WRITE_ERROR.
      t->skipped = true;
      return 0;
    }
  }
  return n;
}

// Ends the exchange when the calling thread was asked to stop (CancelScope);
// libcurl asks at least once a second, also while nothing arrives.
int onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A value other than 0 makes libcurl abort the transfer.
  return cancelRequested() ? 1 : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Tested before appending, so the body never grows past the limit, though it may reach it
  // exactly. This also catches answers that declare no length.
  if (t->body.size() + n > kMaxResponseBytes) {
    t->tooLarge = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// What a failed transfer's result code says went wrong. `osErrno` tells a
// refused connection from other failures to connect, and a reset during the
// TLS handshake from a failed certificate check; elsewhere it may be left
// over from an earlier connection attempt, so it is not read.
TransportKind transportKindOf(CURLcode rc, long osErrno) {
  // The two limits set by the callbacks don't show here: a stop in onBody arrives as
  // CURLE_WRITE_ERROR and would fall to kOther, so perform corrects the kind afterwards.
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportKind::kUnreachable;
    case CURLE_COULDNT_CONNECT:
      return osErrno == ECONNREFUSED ? TransportKind::kConnectionRefused
                                     : TransportKind::kUnreachable;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return TransportKind::kConnectionLost;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportKind::kTimeout;
    case CURLE_SSL_CONNECT_ERROR:
      return osErrno == ECONNRESET ? TransportKind::kConnectionLost : TransportKind::kTls;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return TransportKind::kTls;
    case CURLE_FILESIZE_EXCEEDED:
      return TransportKind::kTooLarge;
    default:
      return TransportKind::kOther;
  }
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// An error without a TransportFailure, such as one from checkUrl, counts as lasting.
bool isTemporary(const Error& err) {
  const auto* f = detailOf<TransportFailure>(err);
  return f != nullptr && f->temporary;
}

// 0 when the error has no such detail or no status had arrived before the failure.
int failedResponseStatus(const Error& err) {
  const auto* f = detailOf<TransportFailure>(err);
  return f != nullptr ? f->status : 0;
}

HttpSession::HttpSession() {
  globalInit();
}

HttpSession::~HttpSession() {
  // Only idle handles are here; one lent to a running perform is not, so the session must outlive
  // its requests.
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HttpSession::acquire() {
  {
    MutexLock lock(mu_);
    if (!idle_.empty()) {
      // Takes the handle returned last, whose connection is the likeliest to be open still.
      void* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  // May give null, which perform checks for.
  return curl_easy_init();
}

void HttpSession::release(void* handle) {
  {
    MutexLock lock(mu_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  // Outside the lock, since closing a handle also closes its connections and other threads need
  // not wait for that.
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

Status HttpSession::checkUrl(const std::string& url) {
  globalInit();
  // Frees the URL handle on every return below.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return fail(Error("parse \"" + redactCredentials(url) + "\": out of memory"));
  // With no flags set, libcurl doesn't guess a scheme for an address that lacks one.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    return fail(
        Error(fmt::format("parse \"{}\": {}", redactCredentials(url), curl_url_strerror(rc))));
  }
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return fail(Error(fmt::format("parse \"{}\": no scheme", redactCredentials(url))));
  }
  // Copied first, because the string is libcurl's and is freed on the next line.
  std::string s = scheme;
  curl_free(scheme);
  if (s != "http" && s != "https") {
    return fail(Error(fmt::format("parse \"{}\": unsupported protocol scheme \"{}\"",
                                  redactCredentials(url), s)));
  }
  return {};
}

Result<HttpResponse> HttpSession::perform(const HttpRequest& request) {
  auto timeout = request.timeout;
  if (request.deadline) {
    // The cast cuts off fractions, so 0.9 ms left becomes 0 and counts as passed.
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        *request.deadline - std::chrono::steady_clock::now());
    // Must return here: a remaining time of 0 handed on as the timeout would mean no limit at all.
    if (remaining.count() <= 0) {
      auto detail = std::make_shared<TransportFailure>();
      detail->kind = TransportKind::kTimeout;
      detail->temporary = true;
      return fail(Error(fmt::format("{} \"{}\": request deadline exceeded", request.method,
                                    redactCredentials(request.url)),
                        std::move(detail)));
    }
    // A timeout of 0 stands for no limit, so the deadline replaces it. With 5000 ms allowed and
    // 1200 ms left, the request gets 1200.
    if (timeout.count() == 0 || remaining < timeout) timeout = remaining;
  }
  if (cancelRequested()) {
    return fail(
        Error(fmt::format("{} \"{}\": cancelled", request.method, redactCredentials(request.url)),
              std::make_shared<TransportFailure>()));
  }
  auto* h = static_cast<CURL*>(acquire());
  if (h == nullptr) {
    auto detail = std::make_shared<TransportFailure>();
    return fail(Error(fmt::format("{} \"{}\": cannot start a transfer", request.method,
                                  redactCredentials(request.url)),
                      detail));
  }
  // A reset keeps the handle's open connections, its DNS and TLS session
  // caches; every option is set afresh below.
  curl_easy_reset(h);

  Transfer t;
  t.handle = h;
  t.skipOtherBodies = request.skipOtherBodies;
  char errbuf[CURL_ERROR_SIZE] = {0};

  // libcurl reads this list during the transfer without copying it, so it lives until perform
  // returns.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto addHeader = [&headers](const std::string& line) {
    // Appending copies the line, so `line` need not last.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  bool hasContentType = false;
  for (const auto& line : request.headers) {
    if (startsWithNoCase(line, "content-type:")) hasContentType = true;
    addHeader(line);
  }
  // An empty value removes a header that libcurl would add by itself.
  addHeader("Expect:");
  // Stops only libcurl's default; an Accept line from the caller is still sent.
  addHeader("Accept:");
  // Otherwise libcurl would label the body as a form.
  if (request.body && !hasContentType) addHeader("Content-Type:");

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which would not work with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // Refuses an answer whose declared length is over the limit before its body is read; onBody
  // covers the rest.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  // Progress calls are off by default, and without this onProgress would never run and a cancel
  // would go unnoticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  }
  if (request.body) {
    // With the size given, the body may contain zero bytes. POSTFIELDS doesn't copy the data, so
    // `request` must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    // POSTFIELDS has already made this a POST; for PUT and the like only the method's name is
    // replaced.
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // Following redirects is off by default and not turned on here, so a 3xx comes back as a
  // response with its location.
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  HttpResponse response;
  response.status = static_cast<int>(status);
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.skipped)) {
    // Points into the handle's own memory, hence the copy before release.
    char* ct = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct != nullptr) {
      response.contentType = ct;
    }
    // Detach the per-request pointers before the handle goes back to the pool.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    release(h);
    if (!t.skipped) response.body = std::move(t.body);
    response.location = std::move(t.location);
    return response;
  }

  long osErrno = 0;
  // Read before release, after which another thread may already be using the handle.
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  auto detail = std::make_shared<TransportFailure>();
  detail->kind = transportKindOf(rc, osErrno);
  // Running out of file descriptors (EMFILE, ENFILE) or an interrupted call may pass by itself, as
  // a timeout may.
  detail->temporary =
      rc == CURLE_OPERATION_TIMEDOUT || osErrno == EINTR || osErrno == EMFILE || osErrno == ENFILE;
  // Not 0 when the answer's status had arrived and the transfer broke off later.
  detail->status = response.status;
  std::string text;
  if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    // Replaces the kind found above, which is kOther when onBody did the stopping.
    detail->kind = TransportKind::kTooLarge;
    detail->temporary = false;
    text = "response too large";
  } else {
    // libcurl doesn't fill the buffer for every error; the general text for the code stands in
    // then.
    text = fmt::format("{} \"{}\": {}", request.method, redactCredentials(request.url),
                       errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  release(h);
  return fail(Error(std::move(text), std::move(detail)));
}

// Cuts the request's own path off the target, so that the message names a server address:
// "new/api/app/about" with the path "/api/app/about" gives "new". A location that is nothing but
// the path is kept whole.
std::string redirectMessage(int status, std::string_view location, std::string_view requestPath) {
  if (!requestPath.empty() && location.size() > requestPath.size() &&
      location.ends_with(requestPath)) {
    location.remove_suffix(requestPath.size());
  }
  std::string shown;
  for (char c : redactCredentials(location, UrlCredentials::kDrop)) {
    // Drops control characters, so the server's text can't break the message into lines; bytes
    // from 0x80 up stay.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) shown.push_back(c);
  }
  if (shown.empty()) {
    return fmt::format("the server answered with a redirect ({}) without saying where to", status);
  }
  return fmt::format(
      "the server answered with a redirect ({}) to {}: use that address as the server address",
      status, shown);
}

// Escapes a form value byte by byte: "a b&" becomes "a+b%26", and a two-byte character such as C3
// A9 becomes "%C3%A9".
std::string formEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, so that for bytes from 0x80 up `c >> 4` stays within 0 to 15, the range of kHex.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace cartly
