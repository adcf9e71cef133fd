#include "session/status.h"

#include <fmt/format.h>

#include "base/log.h"
#include "sync/client.h"

namespace cartly {
namespace {

// A status of a list request's answer, or of a sign-in's when `signingIn`.
ErrorCause causeOfStatus(int status, bool signingIn) {
  const StatusMeaning meaning = meaningOfStatus(status);
  if (meaning == StatusMeaning::kUnauthorized) return ErrorCause::kBadCredentials;
  // A refused sign-in form (a wrong password gives 400 on some servers).
  if (signingIn && isClientError(status)) return ErrorCause::kBadCredentials;
  switch (meaning) {
    case StatusMeaning::kTimedOut:
      return ErrorCause::kTimeout;
    case StatusMeaning::kNeverTaken:
    case StatusMeaning::kRefused:
      return ErrorCause::kRefused;
    default:
      return ErrorCause::kUnexpected;
  }
}

ErrorCause causeOfTransport(TransportKind kind) {
  switch (kind) {
    case TransportKind::kUnreachable:
    case TransportKind::kConnectionRefused:
    case TransportKind::kConnectionLost:
      return ErrorCause::kUnreachable;
    case TransportKind::kTimeout:
      return ErrorCause::kTimeout;
    case TransportKind::kTls:
    case TransportKind::kTooLarge:
    case TransportKind::kOther:
      break;
  }
  return ErrorCause::kUnexpected;
}

ErrorCause classify(const Error& err) {
  const bool signingIn = detailOf<SignInRefused>(err) != nullptr;
  if (auto status = httpStatusOf(err)) return causeOfStatus(*status, signingIn);
  if (signingIn) return ErrorCause::kBadCredentials;
  if (const auto* t = detailOf<TransportFailure>(err)) return causeOfTransport(t->kind);
  if (detailOf<NotConnected>(err) != nullptr) return ErrorCause::kUnreachable;
  return ErrorCause::kUnexpected;
}

std::string dropCredentials(std::string_view text) {
  return redactCredentials(text, UrlCredentials::kDrop);
}

}  // namespace

UserError describeError(const Error& err, std::string_view serverUrl) {
  UserError out;
  out.cause = classify(err);
  out.details = dropCredentials(err.message());
  const std::string url = dropCredentials(serverUrl);
  switch (out.cause) {
    case ErrorCause::kUnreachable:
      if (detailOf<NotConnected>(err) != nullptr) {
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
      if (auto status = httpStatusOf(err); status && *status >= 300 && *status <= 399) {
        // The details name where it points (see redirectMessage).
        out.summary = url.empty() ? "The server sends its answers to another address: use the "
                                    "address in the details as the server address."
                                  : fmt::format(
                                        "The server at {} sends its answers to another "
                                        "address: use the address in the details as the "
                                        "server address.",
                                        url);
      } else {
        out.summary = "The server answered something unexpected.";
      }
      break;
  }
  return out;
}

UserError localError(std::string summary, const Error& err) {
  return UserError{.cause = ErrorCause::kLocal,
                   .summary = std::move(summary),
                   .details = dropCredentials(err.message())};
}

}  // namespace cartly
