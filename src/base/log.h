// The process-wide logger: one line per call on standard error, each opening
// with the local date and time ("YYYY/MM/DD HH:MM:SS ") and ending with a line
// break. Safe to call from any thread; lines never interleave.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace cartly {

// Writes one log line (the prefix is added here; `text` has no line break).
void logLine(std::string_view text);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

// Secrets shorter than this are not registered (registerSecret), and a
// text is never shown beside one (revealsSecret).
inline constexpr size_t kMinSecretSize = 4;

// Registers a secret (a password or token) that must never reach the log:
// every later line has each occurrence replaced by "****". Texts shorter than
// kMinSecretSize are not registered, so that short passwords do not mangle
// every line; callers still never pass secrets to the logger on purpose.
void registerSecret(std::string secret);

// Whether `text` (a server's answer) may hold `secret`: as it is, form- or
// percent-encoded ('+' or %20 for a space, any case of hex digits),
// JSON-escaped, base64 (either alphabet, at any alignment), or such an
// encoding inside a JSON text. A secret shorter than kMinSecretSize can't be
// told from chance, so any text may hold it; an empty one none. Such a text
// is never put into a message.
bool revealsSecret(std::string_view text, std::string_view secret);

// What stands in a message in place of a server's answer that revealsSecret
// `secret`: that it holds the password, or for a password too short to tell,
// that it may.
inline constexpr std::string_view kAnswerHoldsPassword =
    "the server's answer is not shown: it contains the password";
inline constexpr std::string_view kAnswerMayHoldPassword =
    "the server's answer is not shown: it may contain the password";
inline std::string_view hiddenAnswer(std::string_view secret) {
  return secret.size() < kMinSecretSize ? kAnswerMayHoldPassword : kAnswerHoldsPassword;
}

// How redactCredentials hides the user-info part of a URL.
enum class UrlCredentials {
  // "http://user:pw@h" becomes "http://user:****@h", and a user part without
  // a password (it may be a token) becomes "****": what every log line shows.
  kMaskPassword,
  // "http://user:pw@h" becomes "http://h": what a person is shown.
  kDrop,
};

// `text` with the credentials of every server address in it hidden as `how`
// says. An address is a word of the text (words end at white space, quotes
// and angle brackets, never at a character a password may hold). With a
// scheme ("http://"), its user-info is what comes before the last '@' of the
// authority (which ends at the first '/', '?' or '#'); when the authority
// has no '@' but reads "user:..." (not "host:port") and an '@' comes later
// in the word, the password holds one of those characters, and the user-info
// runs to the last '@'. Without a scheme, only "user:password@host" is taken for an address:
// "name@host" alone reads as an e-mail address and is left as it is.
std::string redactCredentials(std::string_view text,
                              UrlCredentials how = UrlCredentials::kMaskPassword);

// Test seam: while set, finished lines (prefix and line break included) go to
// `sink` instead of standard error. Pass nullptr to restore standard error.
void setLogSink(std::function<void(const std::string&)> sink);

}  // namespace cartly
