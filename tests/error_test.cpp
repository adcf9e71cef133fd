#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "testing/log_capture.h"

namespace cartly {
namespace {

struct CodeDetail : ErrorDetail {
  explicit CodeDetail(int c) : code(c) {}
  int code;
};

TEST(ErrorTest, WrappingKeepsTheCauseAndItsIdentity) {
  const Error errBase("collection does not exist");
  Error inner = errorf("open {}: {}", "cache", errBase);
  Error outer = errorf("sync Lists: {}", inner);

  EXPECT_EQ(outer.message(), "sync Lists: open cache: collection does not exist");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_TRUE(outer.cause()->sameAs(inner));
  EXPECT_TRUE(is(outer, errBase));
  EXPECT_TRUE(is(outer, inner));
  EXPECT_FALSE(is(inner, outer));
  // Same text, made separately: a different error.
  EXPECT_FALSE(is(outer, Error("collection does not exist")));
  Error copy = errBase;
  EXPECT_TRUE(copy.sameAs(errBase));

  Error plain = errorf("no list {} found", "x");
  EXPECT_EQ(plain.cause(), nullptr);
}

TEST(ErrorTest, DetailIsFoundAnywhereInTheChain) {
  Error typed("status 401", std::make_shared<CodeDetail>(401));
  Error wrapped = errorf("load: {}", errorf("get: {}", typed));
  const CodeDetail* d = detailOf<CodeDetail>(wrapped);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->code, 401);
  EXPECT_EQ(detailOf<CodeDetail>(Error("plain")), nullptr);
}

Result<int> half(int v) {
  if (v % 2 != 0) return fail(errorf("{} is odd", v));
  return v / 2;
}

Result<int> quarter(int v) {
  CARTLY_ASSIGN_OR_RETURN(int h, half(v));
  return half(h);
}

Status checkEven(int v) {
  CARTLY_RETURN_IF_ERROR(half(v));
  return {};
}

TEST(ErrorTest, ResultHelpersPassTheErrorUnchanged) {
  EXPECT_EQ(quarter(8).value(), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "3 is odd");
  EXPECT_EQ(messageOf(checkEven(4)), "");
  EXPECT_EQ(messageOf(checkEven(5)), "5 is odd");
}

class LogTest : public ::testing::Test {
 protected:
  testing::LogCapture log_;
};

TEST_F(LogTest, LinesCarryTheLocalDateAndTime) {
  logf("sync failed: {}", 42);
  const std::vector<std::string> lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} sync failed: 42\n)")))
      << lines[0];
}

TEST_F(LogTest, RegisteredSecretsNeverReachTheLog) {
  registerSecret("hunter22");
  registerSecret("tok-abc.def");
  registerSecret("abc");  // too short to register
  logf("password={} token={} again {}", "hunter22", "tok-abc.def", "hunter22hunter22");
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0].substr(20), "password=**** token=**** again ********\n");
  logf("abc");
  EXPECT_EQ(log_.lines()[1].substr(20), "abc\n");
}

TEST_F(LogTest, UrlCredentialsNeverReachTheLog) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"GET \"http://alice:s3cr@t@host:9000/api\": refused",
       "GET \"http://alice:****@host:9000/api\": refused"},
      {"https://tok-1234@mealie.example/x and http://h/y",
       "https://****@mealie.example/x and http://h/y"},
      {"no scheme: user:pw@host", "no scheme: user:****@host"},
      {"http://a:b@h1 then ftp://c:d@h2?q=e@f", "http://a:****@h1 then ftp://c:****@h2?q=e@f"},
      {"http://:pw@h", "http://:****@h"},
      {"trailing ://", "trailing ://"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactCredentials(c.in), c.out) << c.in;
    logf("{}", c.in);
    EXPECT_EQ(log_.lines().back().substr(20), c.out + "\n");
  }
}

// Every form a server address is written in, passwords holding the
// characters that end an authority, with the log's mask and the window's drop.
TEST(RedactTest, CredentialsAreHiddenInEveryAddressForm) {
  const struct {
    std::string in, masked, dropped;
  } cases[] = {
      // Without a scheme, as typed into the address field.
      {"alice:secret@host", "alice:****@host", "host"},
      {"alice:se/cr#et@host:9000/path", "alice:****@host:9000/path", "host:9000/path"},
      {"address alice:p?w@mealie.local refused", "address alice:****@mealie.local refused",
       "address mealie.local refused"},
      {"alice:a:b@c@host", "alice:****@host", "host"},
      // With a scheme.
      {"http://a:b@h", "http://a:****@h", "http://h"},
      {"https://u:p%40x@h/", "https://u:****@h/", "https://h/"},
      {"GET \"http://alice:se/cr#et@host:9000/api/x\": refused",
       "GET \"http://alice:****@host:9000/api/x\": refused",
       "GET \"http://host:9000/api/x\": refused"},
      {"http://alice:x?y#z@h/p?q=1", "http://alice:****@h/p?q=1", "http://h/p?q=1"},
      {"(see https://bob:pw@h1/a,http://c:d@h2)", "(see https://bob:****@h1/a,http://c:****@h2)",
       "(see https://h1/a,http://h2)"},
      // '@' in other roles stays: an e-mail address, a path or query after a
      // plain authority, a word without a host after it.
      {"mail bob@example.com about it", "mail bob@example.com about it",
       "mail bob@example.com about it"},
      {"http://host:9000/a?to=bob@example.com", "http://host:9000/a?to=bob@example.com",
       "http://host:9000/a?to=bob@example.com"},
      {"list Milk@ Home: 12:30", "list Milk@ Home: 12:30", "list Milk@ Home: 12:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactCredentials(c.in), c.masked) << c.in;
    EXPECT_EQ(redactCredentials(c.in, UrlCredentials::kDrop), c.dropped) << c.in;
  }
}

TEST(RevealsSecretTest, EveryEncodingOfThePasswordIsFound) {
  const std::string password = "p@ss w/rd+ä\"#";
  const struct {
    const char* name;
    std::string body;
    bool reveals;
  } cases[] = {
      {"raw", "bad password " + password, true},
      {"form", R"({"detail":"password=p%40ss+w%2Frd%2B%C3%A4%22%23 refused"})", true},
      {"form, lower-case hex", "password=p%40ss+w%2frd%2b%c3%a4%22%23", true},
      {"percent", "/login?pw=p%40ss%20w%2Frd%2B%C3%A4%22%23", true},
      {"JSON", R"({"detail":"wrong: p@ss w\/rd+\u00e4\"#"})", true},
      // "user:", "me:" and ":" before the password in base64: each of the
      // three alignments.
      {"base64", "Basic dXNlcjpwQHNzIHcvcmQrw6QiIw==", true},
      {"base64, offset", "Basic bWU6cEBzcyB3L3JkK8OkIiM=", true},
      {"base64, other offset", "Basic OnBAc3Mgdy9yZCvDpCIj", true},
      {"base64 in JSON", R"({"auth":"dXNlcjpwQHNzIHcvcmQrw6QiIw=="})", true},
      {"another password", R"({"detail":"Unable to validate credentials"})", false},
      {"part of it", "p@ss w/r", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(revealsSecret(c.body, password), c.reveals) << c.name << ": " << c.body;
  }
  // A short password can't be told from chance: no answer is shown beside it.
  EXPECT_TRUE(revealsSecret(R"({"detail":"Unable to validate credentials"})", "x"));
  EXPECT_TRUE(revealsSecret("", "abc"));
  EXPECT_FALSE(revealsSecret("anything", ""));
}

}  // namespace
}  // namespace cartly
