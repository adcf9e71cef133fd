#include "session/status.h"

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
  UserError out{.cause = classify(err),
                .serverUrl = dropCredentials(serverUrl),
                .details = dropCredentials(err.message())};
  if (out.cause == ErrorCause::kUnreachable && detailOf<NotConnected>(err) != nullptr) {
    out.failure = Failure::kNoServer;
  } else if (auto status = httpStatusOf(err);
             out.cause == ErrorCause::kUnexpected && status && *status >= 300 && *status <= 399) {
    // The details name where it points (see redirectMessage).
    out.failure = Failure::kRedirected;
  }
  return out;
}

UserError localError(Failure failure, std::string listName, const Error& err) {
  return UserError{.cause = ErrorCause::kLocal,
                   .failure = failure,
                   .listName = std::move(listName),
                   .details = dropCredentials(err.message())};
}

}  // namespace cartly
