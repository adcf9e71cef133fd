// The plain-language errors against a real HTTP server on 127.0.0.1: what the
// REST client's failures say about their cause, as the window shows them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lists/lists.h"
#include "net/sign_in.h"
#include "session/status.h"
#include "testing/fake_mealie.h"
#include "testing/log_capture.h"

namespace cartly {
namespace {

using namespace std::chrono_literals;

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  return bound ? ntohs(addr.sin_port) : 1;
}

class SessionErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.addUser("alice", "s3cret pass"); }
  void TearDown() override { server_.releaseHangs(); }

  // The error of a sign-in at `url`, described.
  UserError signInError(const std::string& url, const std::string& password) {
    auto client = signIn(options(url, password));
    EXPECT_FALSE(client);
    return client ? UserError{} : describeError(client.error(), url);
  }

  testing::LogCapture quiet_;  // the failures' log lines, kept off standard error
  FakeMealie server_;
  SignInOptions options(const std::string& url, const std::string& password) {
    return {.serverUrl = url,
            .username = "alice",
            .password = password,
            .requestTimeout = 500ms,
            .tokenTimeout = 500ms};
  }
};

TEST_F(SessionErrorsTest, SignInFailuresByCause) {
  const std::string down = "http://127.0.0.1:" + std::to_string(closedPort());
  UserError e = signInError(down, "s3cret pass");
  EXPECT_EQ(e.cause, ErrorCause::kUnreachable) << e.details;
  EXPECT_EQ(e.summary, "Can't reach the server at " + down + ".");

  e = signInError(server_.url(), "wrong");
  EXPECT_EQ(e.cause, ErrorCause::kBadCredentials) << e.details;

  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging());
  e = signInError(server_.url(), "s3cret pass");
  EXPECT_EQ(e.cause, ErrorCause::kTimeout) << e.details;
  EXPECT_EQ(e.summary, "The server at " + server_.url() + " took too long to answer.");
}

TEST_F(SessionErrorsTest, ListRequestFailuresByCause) {
  auto client = signInMealie05(options(server_.url(), "s3cret pass"));
  ASSERT_TRUE(client);
  List party = newList("Party");
  party.id = server_.putList(newList("Party"));
  const std::string path = "/api/shopping-lists/" + std::to_string(party.id);

  server_.inject("PUT", path, FakeMealie::Fault::answer(422, R"({"detail":"bad item"})"), 1);
  auto saved = (*client)->save(party);
  ASSERT_FALSE(saved);
  EXPECT_EQ(describeError(saved.error(), server_.url()).cause, ErrorCause::kRefused)
      << saved.error().message();

  struct Case {
    FakeMealie::Fault fault;
    ErrorCause cause;
  } cases[] = {
      {FakeMealie::Fault::answer(500, "oops"), ErrorCause::kUnexpected},
      {FakeMealie::Fault::answer(200, "not json"), ErrorCause::kUnexpected},
      {FakeMealie::Fault::answer(401), ErrorCause::kBadCredentials},
      {FakeMealie::Fault::hanging(), ErrorCause::kTimeout},
  };
  for (const auto& c : cases) {
    server_.clearFaults();
    server_.inject("GET", path, c.fault);
    auto loaded = (*client)->load(party.id);
    ASSERT_FALSE(loaded) << c.fault.status;
    EXPECT_EQ(describeError(loaded.error(), server_.url()).cause, c.cause)
        << loaded.error().message();
  }
}

}  // namespace
}  // namespace cartly
