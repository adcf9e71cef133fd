#include "session/status.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "sync/client.h"

namespace cartly {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

// The status a refused token request names in its text ("server answered
// 401"); the token layer carries no HttpStatus.
std::optional<int> answeredStatus(std::string_view text) {
  constexpr std::string_view kAnswered = "server answered ";
  const size_t at = text.find(kAnswered);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + kAnswered.size();
  int status = 0;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), status);
  if (ec != std::errc() || end == begin) return std::nullopt;
  return status;
}

ErrorCause causeOfStatus(int status, bool signingIn) {
  if (status == 401 || status == 403) return ErrorCause::kBadCredentials;
  // A refused sign-in form (a wrong password gives 400 on some servers).
  if (signingIn && status >= 400 && status < 500) return ErrorCause::kBadCredentials;
  if (status == 408 || status == 504) return ErrorCause::kTimeout;
  if (status >= 400 && status < 500 && status != 404) return ErrorCause::kRefused;
  return ErrorCause::kUnexpected;
}

ErrorCause classify(const Error& err) {
  const std::string text = lower(err.message());
  const bool signingIn = containsAny(text, {"cannot fetch token", "failure to authenticate"});
  if (auto status = httpStatusOf(err)) return causeOfStatus(*status, signingIn);
  if (auto status = answeredStatus(text)) return causeOfStatus(*status, signingIn);
  if (text.find("failure to authenticate") != std::string::npos) {
    return ErrorCause::kBadCredentials;
  }
  // The transfer layer's texts for a server that did not answer in time or
  // at all.
  if (containsAny(text, {"timeout was reached", "timed out", "deadline exceeded"})) {
    return ErrorCause::kTimeout;
  }
  if (containsAny(
          text, {"couldn't connect", "could not connect", "failed to connect", "connection refused",
                 "couldn't resolve", "could not resolve", "not connected to a server",
                 "empty reply from server", "connection reset", "recv failure", "send failure",
                 "network is unreachable", "no route to host"})) {
    return ErrorCause::kUnreachable;
  }
  return ErrorCause::kUnexpected;
}

}  // namespace

std::string maskUrlCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t scheme = text.find("://", pos);
    if (scheme == std::string_view::npos) break;
    const size_t hostStart = scheme + 3;
    size_t hostEnd = hostStart;
    while (hostEnd < text.size() &&
           std::string_view("/?#\"' \t\r\n").find(text[hostEnd]) == std::string_view::npos) {
      ++hostEnd;
    }
    const std::string_view authority = text.substr(hostStart, hostEnd - hostStart);
    out.append(text.substr(pos, hostStart - pos));
    const size_t at = authority.rfind('@');
    out.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
    pos = hostEnd;
  }
  out.append(text.substr(pos));
  return out;
}

UserError describeError(const Error& err, std::string_view serverUrl) {
  UserError out;
  out.cause = classify(err);
  out.details = maskUrlCredentials(err.message());
  const std::string url = maskUrlCredentials(serverUrl);
  switch (out.cause) {
    case ErrorCause::kUnreachable:
      if (lower(err.message()).find("not connected to a server") != std::string::npos) {
        out.summary = "Not connected to a server: use Connect on the Server tab.";
      } else if (url.empty()) {
        out.summary = "Can't reach the server.";
      } else {
        out.summary = fmt::format("Can't reach the server at {}.", url);
      }
      break;
    case ErrorCause::kBadCredentials:
      out.summary = "The server didn't accept the user name or password.";
      break;
    case ErrorCause::kTimeout:
      out.summary = url.empty() ? "The server took too long to answer."
                                : fmt::format("The server at {} took too long to answer.", url);
      break;
    case ErrorCause::kRefused:
      out.summary = "The server refused the change.";
      break;
    case ErrorCause::kUnexpected:
    case ErrorCause::kLocal:
      out.summary = "The server answered something unexpected.";
      break;
  }
  return out;
}

UserError localError(std::string summary, const Error& err) {
  return UserError{.cause = ErrorCause::kLocal,
                   .summary = std::move(summary),
                   .details = maskUrlCredentials(err.message())};
}

}  // namespace cartly
