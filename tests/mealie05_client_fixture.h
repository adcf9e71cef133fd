// The fixture of the Mealie05Client tests: a fake Mealie server, the log lines
// captured, and a check that no secret ever reaches a log line or an error.
#pragma once

#include "net/sign_in.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http.h"
#include "testing/fake_mealie.h"
#include "testing/log_capture.h"

namespace cartly {

// Blanks and form-special characters: the grant must encode them.
inline const std::string kPassword = "correct horse&battery=staple";
inline const std::string kLongLived = "long-lived-token-0123456789";

// A port on 127.0.0.1 that nothing listens on.
inline int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return 1;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

class Mealie05ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.emplace();
    server_.addUser("alice", kPassword);
    server_.addToken(kLongLived);
  }

  void TearDown() override {
    const std::vector<std::string> lines = log_->lines();
    log_.reset();
    // Nothing secret was ever handed to the logger: the logger's own
    // redaction ("****") never had to step in, and no text holds a secret.
    for (const auto& line : lines) {
      EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("****")));
      expectNoSecret(line);
    }
  }

  void expectNoSecret(const std::string& text) {
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(kPassword)));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(kLongLived)));
    for (const auto& token : server_.issuedTokens()) {
      EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(token)));
    }
  }

  std::vector<std::string> logLines() { return log_->lines(); }

  // The log lines without their date and time prefix.
  std::vector<std::string> logTexts() {
    std::vector<std::string> out;
    for (const auto& line : logLines()) {
      EXPECT_GE(line.size(), 21u);
      EXPECT_EQ(line.back(), '\n');
      out.push_back(line.substr(20, line.size() - 21));
    }
    return out;
  }

  std::shared_ptr<Mealie05Client> longLivedClient(
      std::chrono::milliseconds requestTimeout = Mealie05Client::kRequestTimeout) {
    return *signInMealie05(
        {.serverUrl = server_.url(), .password = kLongLived, .requestTimeout = requestTimeout});
  }

  std::string errorText(const Error& err) {
    expectNoSecret(err.message());
    return err.message();
  }

  FakeMealie server_;  // declared first: outlives the clients of a test

 private:
  std::optional<testing::LogCapture> log_;  // from SetUp to TearDown
};

}  // namespace cartly
