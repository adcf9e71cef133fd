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

void logLine(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(prefix, n);
  line.append(text);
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
