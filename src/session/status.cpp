/*
 * Turns an Error chain into the UserError the window words. describeError has classify pick the
 * cause, with a helper each for HTTP statuses and transport failures, then refines the failure
 * from the same chain. noSchemeError and localError skip classify, since their callers already
 * know what failed. Server addresses and error messages pass through dropCredentials, and no state
 * is kept between calls.
 */
#include "session/status.h"

#include "base/log.h"
#include "sync/client.h"

namespace cartly {
namespace {

// A status of a list request's answer, or of a sign-in's when `signingIn`.
ErrorCause causeOfStatus(int status, bool signingIn) {
  const StatusMeaning meaning = meaningOfStatus(status);
  if (meaning == StatusMeaning::kUnauthorized) return ErrorCause::kBadCredentials;
  // Not there is never a wrong password.
  if (meaning == StatusMeaning::kNotFound) return ErrorCause::kUnexpected;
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

// The switch has no default, so a compiler that checks enum switches can point out a new
// TransportKind; until it is placed, it gives kUnexpected.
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

// One chain can hold several details, so the order decides: a SignInRefused beside an HttpStatus
// is judged by that status with signingIn set, and refused->status counts only without one.
ErrorCause classify(const Error& err) {
  if (detailOf<NotMealie>(err) != nullptr) return ErrorCause::kNotMealie;
  const auto* refused = detailOf<SignInRefused>(err);
  const bool signingIn = refused != nullptr;
  if (auto status = httpStatusOf(err)) return causeOfStatus(*status, signingIn);
  if (signingIn) {
    // A 404 gives kNotMealie, while 422 breaks out to kBadCredentials: it means an endpoint was
    // there and read the form.
    switch (meaningOfStatus(refused->status)) {
      case StatusMeaning::kNotFound:
      case StatusMeaning::kNeverTaken:
        // No token endpoint there: the address is not a Mealie's.
        if (refused->status != 422) return ErrorCause::kNotMealie;
        break;
      default:
        break;
    }
    return ErrorCause::kBadCredentials;
  }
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
  // kUnreachable also covers a server that doesn't answer, so the NotConnected detail has to tell
  // that there is none to talk to.
  if (out.cause == ErrorCause::kUnreachable && detailOf<NotConnected>(err) != nullptr) {
    out.failure = Failure::kNoServer;
  } else if (auto status = httpStatusOf(err);
             out.cause == ErrorCause::kUnexpected && status && *status >= 300 && *status <= 399) {
    // The details name where it points (see redirectMessage).
    out.failure = Failure::kRedirected;
  }
  return out;
}

UserError noSchemeError(std::string_view typed, std::string suggestion) {
  // With details left empty, showUserError logs nothing for this error.
  return UserError{.cause = ErrorCause::kUnexpected,
                   .failure = Failure::kNoScheme,
                   .serverUrl = dropCredentials(typed),
                   .suggestedUrl = std::move(suggestion)};
}

UserError localError(Failure failure, std::string listName, const Error& err) {
  return UserError{.cause = ErrorCause::kLocal,
                   .failure = failure,
                   .listName = std::move(listName),
                   .details = dropCredentials(err.message())};
}

}  // namespace cartly
