// The process-wide logger: one line per call on standard error, each opening
// with the local date and time ("YYYY/MM/DD HH:MM:SS ") and ending with a line
// break. Safe to call from any thread; lines never interleave.
#pragma once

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

// Registers a secret (a password or token) that must never reach the log:
// every later line has each occurrence replaced by "****". Texts shorter than
// four bytes are not registered, so that short passwords do not mangle every
// line; callers still never pass secrets to the logger on purpose.
void registerSecret(std::string secret);

// How redactCredentials hides the user-info part of a URL.
enum class UrlCredentials {
  // "http://user:pw@h" becomes "http://user:****@h", and a user part without
  // a password (it may be a token) becomes "****": what every log line shows.
  kMaskPassword,
  // "http://user:pw@h" becomes "http://h": what a person is shown.
  kDrop,
};

// `text` with the credentials of every URL in it hidden as `how` says. The
// user-info part is what comes before the last '@' of the authority, which
// ends at the first slash, '?', '#', quote, angle bracket or white space.
std::string redactCredentials(std::string_view text,
                              UrlCredentials how = UrlCredentials::kMaskPassword);

// Test seam: while set, finished lines (prefix and line break included) go to
// `sink` instead of standard error. Pass nullptr to restore standard error.
void setLogSink(std::function<void(const std::string&)> sink);

}  // namespace cartly
