#include "testing/log_capture.h"

#include "base/log.h"

namespace cartly::testing {
namespace {

// The length of the logger's "YYYY/MM/DD HH:MM:SS " prefix.
constexpr std::size_t kPrefixLength = 20;

// The innermost live capture: the one the logger's sink feeds. The logger
// keeps no way to read its sink back, so the captures remember the chain.
std::mutex activeMutex;
LogCapture* active = nullptr;  // guarded by activeMutex

}  // namespace

LogCapture::LogCapture() {
  std::lock_guard lock(activeMutex);
  previous_ = active;
  active = this;
  setLogSink([this](const std::string& line) { add(line); });
}

LogCapture::~LogCapture() {
  std::lock_guard lock(activeMutex);
  if (active != this) {
    // An outer capture ending first: unlink it, the sink stays as it is.
    LogCapture* inner = active;
    while (inner != nullptr && inner->previous_ != this) inner = inner->previous_;
    if (inner != nullptr) inner->previous_ = previous_;
    return;
  }
  active = previous_;
  if (previous_ == nullptr) {
    setLogSink(nullptr);
  } else {
    setLogSink([outer = previous_](const std::string& line) { outer->add(line); });
  }
  // The logger calls its sink under its own lock, so no call into this
  // capture is still running once setLogSink has returned.
}

void LogCapture::add(const std::string& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (std::string line : lines()) {
    if (line.size() >= kPrefixLength) line.erase(0, kPrefixLength);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.push_back(std::move(line));
  }
  return out;
}

std::string LogCapture::all() const {
  std::string out;
  for (const std::string& line : lines()) out += line;
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace cartly::testing
