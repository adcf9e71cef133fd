#include "base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace cartly {
namespace {

struct Logger {
  std::mutex mu;
  std::vector<std::string> secrets;
  std::function<void(const std::string&)> sink;
};

Logger& logger() {
  static Logger* l = new Logger();  // never destroyed: threads may log during exit
  return *l;
}

void redact(std::string& line, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    for (size_t pos = line.find(s); pos != std::string::npos; pos = line.find(s, pos + 4)) {
      line.replace(pos, s.size(), "****");
    }
  }
}

}  // namespace

std::string redactCredentials(std::string_view text, UrlCredentials how) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t scheme = text.find("://", pos);
    if (scheme == std::string_view::npos) break;
    const size_t start = scheme + 3;
    size_t end = start;
    while (end < text.size() &&
           std::string_view("/?#\"' \t\r\n<>").find(text[end]) == std::string_view::npos) {
      ++end;
    }
    const size_t at = text.substr(start, end - start).rfind('@');
    out.append(text.substr(pos, start - pos));
    pos = start;
    if (at != std::string_view::npos) {
      std::string_view userinfo = text.substr(start, at);
      size_t colon = userinfo.find(':');
      if (how == UrlCredentials::kDrop) {
        pos = start + at + 1;  // after the '@'
      } else if (colon == std::string_view::npos) {
        out.append("****");
        pos = start + at;  // from the '@'
      } else {
        out.append(userinfo.substr(0, colon + 1)).append("****");
        pos = start + at;
      }
    }
    out.append(text.substr(pos, end - pos));
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

void logLine(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(prefix, n);
  line.append(redactCredentials(text));
  line.push_back('\n');

  Logger& l = logger();
  std::lock_guard lock(l.mu);
  redact(line, l.secrets);
  if (l.sink) {
    l.sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void registerSecret(std::string secret) {
  if (secret.size() < 4) return;
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  for (const auto& s : l.secrets) {
    if (s == secret) return;
  }
  l.secrets.push_back(std::move(secret));
}

void setLogSink(std::function<void(const std::string&)> sink) {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.sink = std::move(sink);
}

}  // namespace cartly
