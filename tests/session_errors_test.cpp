// The plain-language errors against a real HTTP server on 127.0.0.1: what the
// REST client's failures say about their cause, as the window shows them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cancel.h"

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

// A server on 127.0.0.1 that takes connections and never answers a byte.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
    acceptor_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;  // shut down
        std::lock_guard lock(mu_);
        held_.push_back(c);
        cv_.notify_all();
      }
    });
  }
  ~SilentServer() {
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(fd_);
    for (int c : held_) ::close(c);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits until a client has connected.
  bool waitConnected(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return !held_.empty(); });
  }

 private:
  int fd_ = -1;
  int port_ = 1;
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> held_;  // connections taken, never answered
};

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
  EXPECT_EQ(e.failure, Failure::kServer);
  EXPECT_EQ(e.serverUrl, down);

  e = signInError(server_.url(), "wrong");
  EXPECT_EQ(e.cause, ErrorCause::kBadCredentials) << e.details;

  server_.inject("POST", "/api/auth/token", FakeMealie::Fault::hanging());
  e = signInError(server_.url(), "s3cret pass");
  EXPECT_EQ(e.cause, ErrorCause::kTimeout) << e.details;
  EXPECT_EQ(e.failure, Failure::kServer);
  EXPECT_EQ(e.serverUrl, server_.url());
}

// A sign-in with a deadline ends by it, however many requests it makes
// (both forms of the token request, the version question) and whichever of
// them hangs; each alone would wait its own ten seconds.
TEST_F(SessionErrorsTest, SignInEndsWithinOneBudget) {
  SilentServer silent;
  FakeMealie aboutHangs(0, MealieApi::kV2);
  aboutHangs.addUser("alice", "s3cret pass");
  aboutHangs.inject("GET", "/api/app/about", FakeMealie::Fault::hanging());
  struct Case {
    const char* name;
    std::string url;
  } cases[] = {{"the server never answers", silent.url()},
               {"the version question hangs", aboutHangs.url()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInOptions o{.serverUrl = c.url,
                    .username = "alice",
                    .password = "s3cret pass",
                    .deadline = std::chrono::steady_clock::now() + 1s,
                    .askVersion = true};
    auto signedIn = std::async(std::launch::async, [o] { return signIn(o); });
    ASSERT_EQ(signedIn.wait_for(8s), std::future_status::ready);
    auto client = signedIn.get();
    ASSERT_FALSE(client);
    EXPECT_EQ(describeError(client.error(), c.url).cause, ErrorCause::kTimeout)
        << client.error().message();
  }
  aboutHangs.releaseHangs();

  // Answered, the question is asked at the sign-in: the version is known
  // before any list is read.
  FakeMealie current(0, MealieApi::kV2);
  current.addUser("alice", "s3cret pass");
  auto client = signIn({.serverUrl = current.url(),
                        .username = "alice",
                        .password = "s3cret pass",
                        .deadline = std::chrono::steady_clock::now() + 10s,
                        .askVersion = true});
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_EQ((*client)->serverVersion(), "v2.0.0");
}

// A sign-in whose thread is asked to stop ends at once, its request to a
// silent server cut off rather than waiting for its time limit.
TEST_F(SessionErrorsTest, CancelledSignInEndsAtOnce) {
  SilentServer silent;
  std::atomic<bool> cancel{false};
  auto signedIn = std::async(std::launch::async, [&] {
    CancelScope scope(cancel);
    return signIn({.serverUrl = silent.url(), .username = "alice", .password = "s3cret pass"});
  });
  ASSERT_TRUE(silent.waitConnected());
  cancel = true;
  ASSERT_EQ(signedIn.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(signedIn.get());
  EXPECT_FALSE(cancelRequested());  // another thread's flag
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

// The window's sign-in asks which Mealie answers before any password goes
// out: what isn't Mealie is named so, a page gets no password, and a 0.5
// server (about answers 404) signs in with the two requests it always got.
TEST(WindowSignInTest, AboutTellsMealieFromWhatIsNot) {
  FakeMealie::Fault page = FakeMealie::Fault::answer(200, "<!doctype html><title>Hi</title>");
  page.contentType = "text/html";
  struct Case {
    const char* name;
    MealieApi api;
    std::vector<std::pair<std::string, FakeMealie::Fault>> faults;  // path -> answer
    bool signsIn;
    std::vector<std::string> requests;  // method and path, in order
  } cases[] = {
      {"a web page everywhere", MealieApi::k05, {{"", page}}, false, {"GET /api/app/about"}},
      {"JSON without a version",
       MealieApi::kV2,
       {{"/api/app/about", FakeMealie::Fault::answer(200, R"({"name":"a site"})")}},
       false,
       {"GET /api/app/about"}},
      {"nothing at any path",
       MealieApi::k05,
       {{"", FakeMealie::Fault::answer(404, R"({"detail":"Not Found"})")}},
       false,
       // As a 0.5 server could be: both forms of the grant, as it gets them.
       {"GET /api/app/about", "POST /api/auth/token", "POST /api/auth/token"}},
      {"Mealie 0.5", MealieApi::k05, {}, true, {"GET /api/app/about", "POST /api/auth/token"}},
      {"Mealie v2", MealieApi::kV2, {}, true, {"GET /api/app/about", "POST /api/auth/token"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMealie server(0, c.api);
    server.addUser("alice", "s3cret pass");
    for (const auto& [path, fault] : c.faults) server.inject("", path, fault);
    auto client = signIn({.serverUrl = server.url(),
                          .username = "alice",
                          .password = "s3cret pass",
                          .deadline = std::chrono::steady_clock::now() + 10s,
                          .askVersion = true});
    EXPECT_EQ(static_cast<bool>(client), c.signsIn);
    if (!client) {
      EXPECT_EQ(describeError(client.error(), server.url()).cause, ErrorCause::kNotMealie)
          << client.error().message();
    }
    std::vector<std::string> sent;
    for (const auto& r : server.requests()) sent.push_back(r.method + " " + r.path);
    EXPECT_EQ(sent, c.requests);
  }
}

}  // namespace
}  // namespace cartly
