// Mealie05Client against an HTTPS server whose certificate nobody vouches for: the
// certificate is checked, the request fails once, and the token never leaves.
#include "net/sign_in.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "testing/log_capture.h"

namespace cartly {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A self-signed certificate for 127.0.0.1 with a fresh P-256 key.
struct SelfSigned {
  // The struct owns both pointers, made in the constructor and freed in the destructor. It must
  // not be copied, or both would be freed twice.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;

  SelfSigned() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // The field counts from zero, so 2 means an X.509 version 3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, so the dates give no reason to reject it and
    // only the missing trust does.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers the fields set above. The issuer equals the
    // subject, which makes the certificate self-signed.
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TEST(Mealie05ClientTlsTest, UntrustedCertificateFailsOnceWithoutSendingTheToken) {
  testing::LogCapture log;

  SelfSigned identity;
  ASSERT_NE(identity.key, nullptr);
  httplib::SSLServer server(identity.cert, identity.key);
  ASSERT_TRUE(server.is_valid());
  // Atomic because the handler runs on the server's threads while the test reads the count.
  std::atomic<int> served{0};
  server.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++served;
    res.set_content("null", "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread loop([&] { server.listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the accept loop, for ten seconds at most, so that the load and stop() meet a running
  // server.
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }

  const std::string token = "tls-test-token-0123456789";
  std::string url = "https://127.0.0.1:" + std::to_string(port);
  auto client = *signInMealie05({.serverUrl = url, .password = token});
  auto list = client->load(1);
  // The server is stopped and its thread joined before the first check on the result: a failing
  // ASSERT returns at once, and destroying a thread that is still joinable ends the whole program.
  server.stop();
  loop.join();
  const std::vector<std::string> lines = log.lines();

  ASSERT_FALSE(list);
  EXPECT_THAT(list.error().message(),
              StartsWith("getting list content GET \"" + url + "/api/shopping-lists/1\": "));
  EXPECT_EQ(httpStatusOf(list.error()), std::nullopt);
  ASSERT_NE(detailOf<TransportFailure>(list.error()), nullptr);
  EXPECT_EQ(detailOf<TransportFailure>(list.error())->kind, TransportKind::kTls);
  // The handshake failed before any HTTP request was sent, so the Authorization header with the
  // token stayed on this side.
  EXPECT_EQ(served.load(), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("executing request: GET \"" + url));
  EXPECT_THAT(lines[0], ::testing::Not(HasSubstr(token)));
  EXPECT_THAT(lines[0], HasSubstr("certificate"));
}

}  // namespace
}  // namespace cartly
