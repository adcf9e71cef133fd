// The clients against servers that answer what their protocol doesn't say:
// page walks that could not see the whole set, lists the client can't take,
// an about page that is not Mealie's, and answers that echo the password.
// Each through the fake Mealie server, the way a real server would answer.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "net/mealie_api.h"
#include "net/sign_in.h"
#include "testing/fake_mealie.h"
#include "testing/log_capture.h"

namespace cartly {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

constexpr const char* kToken = "long-lived-token-0123456789";
constexpr const char* kLists = "/api/households/shopping/lists";
constexpr const char* kItems = "/api/households/shopping/items";

std::shared_ptr<Client> signedIn(const FakeMealie& server, const std::string& user = "",
                                 const std::string& password = kToken) {
  auto client = signIn({.serverUrl = server.url(), .username = user, .password = password});
  EXPECT_TRUE(client) << client.error().message();
  return client.value_or(nullptr);
}

std::vector<std::string> namesOf(const std::vector<List>& lists) {
  std::vector<std::string> names;
  for (const auto& list : lists) names.push_back(list.name);
  return names;
}

// A page of results in Mealie's envelope; `total` -1 leaves it out, and
// "per_page" with it.
std::string page(int64_t number, int64_t totalPages, const json& items, int64_t total = -1,
                 int64_t perPage = 1) {
  json j = {{"page", number}, {"total_pages", totalPages}, {"items", items}};
  if (total >= 0) {
    j["total"] = total;
    j["per_page"] = perPage;
  }
  return j.dump();
}

FakeMealie::Fault answer(std::string body, std::string contentType = "application/json") {
  FakeMealie::Fault f = FakeMealie::Fault::answer(200, std::move(body));
  f.contentType = std::move(contentType);
  return f;
}

// Two lists with an item each on a current Mealie (v2).
class ModernServerTest : public ::testing::Test {
 protected:
  ModernServerTest() : server_(0, MealieApi::kV2) {
    server_.addToken(kToken);
    groceries_ = server_.addModernList("Groceries");
    milk_ = server_.addModernItem(groceries_, {{"note", "Milk"}});
    party_ = server_.addModernList("Party");
    server_.addModernItem(party_, {{"note", "Balloons"}});
  }

  // The summary of a list as the list index gives it.
  json summary(const std::string& id) {
    json list = *server_.modernList(id);
    list.erase("listItems");
    return list;
  }

  FakeMealie server_;
  std::string groceries_, milk_, party_;
};

// A read that could not see every list is an error, never a shorter set: the
// store would take the lists missing from it for lists deleted on the server.
TEST_F(ModernServerTest, APageWalkThatCantSeeTheWholeSetFails) {
  const json a = json::array({summary(groceries_)}), b = json::array({summary(party_)});
  const struct {
    const char* name;
    std::vector<std::string> pages;  // answered in turn; the last one from then on
    std::string error;
  } cases[] = {
      {"pages that never end", {page(1, 1'000'000'000, a)}, "the server counts 1000000000 pages"},
      {"the same page again", {page(1, 5, a)}, "page 2 repeats page 1"},
      {"a page count that changes",
       {page(1, 2, a), page(2, 3, b)},
       "the server counted 2 pages, then 3"},
      {"an empty page before the last",
       {page(1, 3, a), page(2, 3, json::array())},
       "page 2 of 3 is empty"},
      {"fewer lists than counted", {page(1, 1, a, 2, 2)}, "1 of the 2 the server counts came"},
      {"more pages than the count makes",
       {page(1, 900, a, 2, 1)},
       "the server counts 2 entries, 1 a page, yet 900 pages"},
      {"not JSON", {"<html><body>Bad gateway</body></html>"}, "not a page of results"},
      {"not a page", {R"({"detail":"ok"})"}, "\"items\" is missing"},
      {"a count that is not a number",
       {R"({"page":1,"total_pages":"many","items":[]})"},
       "\"total_pages\" is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearFaults();
    server_.clearRequests();
    for (size_t i = 0; i < c.pages.size(); ++i) {
      server_.inject("GET", kLists, answer(c.pages[i]), i + 1 < c.pages.size() ? 1 : -1);
    }
    auto client = signedIn(server_);
    std::vector<SkippedList> skipped;
    auto lists = client->readLists(skipped);
    ASSERT_FALSE(lists) << ::testing::PrintToString(namesOf(*lists));
    EXPECT_THAT(lists.error().message(), HasSubstr(c.error));
    EXPECT_THAT(skipped, IsEmpty());
    EXPECT_LE(server_.requestsTo(kLists).size(), 3u);
    EXPECT_FALSE(client->lists());
  }

  // The items of several lists come from one paged query, read as strictly.
  server_.clearFaults();
  server_.inject("GET", kItems, answer(page(1, 1, json::array(), 2, 2)));
  auto lists = signedIn(server_)->lists();
  ASSERT_FALSE(lists);
  EXPECT_THAT(lists.error().message(), HasSubstr("0 of the 2 the server counts came"));

  // Pages that do make up the set, each counting the same, are all read.
  server_.clearFaults();
  server_.inject("GET", kLists, answer(page(1, 2, a, 2)), 1);
  server_.inject("GET", kLists, answer(page(2, 2, b, 2)), 1);
  lists = signedIn(server_)->lists();
  ASSERT_TRUE(lists) << lists.error().message();
  EXPECT_THAT(namesOf(*lists), ElementsAre("Groceries", "Party"));
}

// One list with a value of the wrong kind costs only itself: the others are
// read, and it is named with the reason, in `skipped` and in the log.
TEST_F(ModernServerTest, AListTheClientCantTakeIsLeftOutAndNamed) {
  const struct {
    const char* name;
    bool onItem;  // the fields go over Milk rather than over Groceries
    json fields;
    std::string uuid;  // in `skipped`: Groceries', or none for a bad id
    std::string reason;
  } cases[] = {
      {"a name that is a number", false, {{"name", 42}}, "g", R"(its "name" is 42, not a text)"},
      {"an id that isn't one",
       false,
       {{"id", "seven"}},
       "",
       R"(its "id" is "seven", not a list id)"},
      {"a stamp that is an object",
       false,
       {{"updatedAt", {{"at", 1}}}},
       "g",
       R"(its "updatedAt" is an object, not a text)"},
      {"a quantity that is text",
       true,
       {{"quantity", "lots"}},
       "g",
       R"(item 1's "quantity" is "lots", not a number)"},
      {"a tick that is text",
       true,
       {{"checked", "yes"}},
       "g",
       R"(item 1's "checked" is "yes", not true or false)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.resetModern();
    groceries_ = server_.addModernList("Groceries");
    milk_ = server_.addModernItem(groceries_, {{"note", "Milk"}});
    party_ = server_.addModernList("Party");
    server_.addModernItem(party_, {{"note", "Balloons"}});
    server_.overrideModernFields(c.onItem ? milk_ : groceries_, c.fields);
    const std::string uuid = c.uuid.empty() ? "" : groceries_;

    testing::LogCapture log;
    auto client = signedIn(server_);
    std::vector<SkippedList> skipped;
    auto lists = client->readLists(skipped);
    ASSERT_TRUE(lists) << lists.error().message();
    EXPECT_THAT(namesOf(*lists), ElementsAre("Party"));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].uuid, uuid);
    EXPECT_EQ(skipped[0].id, uuid.empty() ? -1 : listIdFromUuid(uuid));
    EXPECT_EQ(skipped[0].name, c.fields.contains("name") ? "" : "Groceries");
    EXPECT_EQ(skipped[0].reason, c.reason);
    const std::string named = uuid.empty() ? "without a valid id" : uuid;
    EXPECT_THAT(log.texts(), ElementsAre("skipping list " + named +
                                         (skipped[0].name.empty() ? "" : " (Groceries)") +
                                         " from the server: " + c.reason));
    // Its own load fails rather than saying the server holds no such list.
    if (!uuid.empty()) {
      EXPECT_FALSE(client->load(listIdFromUuid(uuid)));
    }
    // lists() leaves it out the same way.
    auto again = client->lists();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_THAT(namesOf(*again), ElementsAre("Party"));
  }
}

// When only the bad list moved, it is read alone (not through the items
// query), and left out the same way; once mended, it comes back.
TEST_F(ModernServerTest, AListReadAloneIsLeftOutTheSameWay) {
  auto client = signedIn(server_);
  ASSERT_TRUE(client->lists());
  server_.clearRequests();
  server_.patchModernItem(milk_, {{"note", "Oat milk"}});
  server_.overrideModernFields(milk_, {{"position", "first"}});

  std::vector<SkippedList> skipped;
  auto lists = client->readLists(skipped);
  ASSERT_TRUE(lists) << lists.error().message();
  EXPECT_THAT(namesOf(*lists), ElementsAre("Party"));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].reason, R"(item 1's "position" is "first", not a number)");
  EXPECT_TRUE(server_.requestsTo(kItems).empty());
  EXPECT_EQ(server_.requestsTo(std::string(kLists) + "/" + groceries_).size(), 1u);

  server_.overrideModernFields(milk_, {{"position", 0}});
  lists = client->readLists(skipped);
  ASSERT_TRUE(lists) << lists.error().message();
  EXPECT_THAT(namesOf(*lists), UnorderedElementsAre("Groceries", "Party"));
}

// Mealie 0.5: the same for a list body the reader refuses, and a body that
// isn't a list at all still fails the read.
TEST(Mealie05ServerTest, AListTheClientCantTakeIsLeftOutAndNamed) {
  const struct {
    const char* name;
    std::string body;
    std::string listName;
    std::string reason;
  } cases[] = {
      {"a quantity of 0.5",
       R"({"id":1,"name":"Groceries","group":"","items":[)"
       R"({"title":"","text":"Milk","quantity":1,"checked":false},)"
       R"({"title":"","text":"Eggs","quantity":0.5,"checked":false}]})",
       "Groceries", R"(item 2's "quantity" is 0.5, not a whole number)"},
      {"a name that is a number", R"({"id":1,"name":42,"items":[]})", "",
       R"(its "name" is 42, not a text)"},
      {"an id that is text", R"({"ID":"seven","name":"Groceries","items":null})", "Groceries",
       R"(its "id" is "seven", not a whole number)"},
      {"an item that is a list", R"({"id":1,"name":"Groceries","items":[[1]]})", "Groceries",
       "item 1 is an array, not an object"},
      {"a number beyond any double",
       R"({"id":1,"name":"Groceries","items":[)"
       R"({"title":"","text":"Milk","quantity":1e400,"checked":false}]})",
       "",
       "parsing the server response json: cannot read number 1e400 into Item.quantity (a "
       "whole number within 64 bits wanted) at offset 73"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMealie server;
    server.addToken(kToken);
    server.putRawList(1, c.body);
    List party = newList("Party");
    party.id = 2;
    server.putList(party);

    testing::LogCapture log;
    auto client = signedIn(server);
    std::vector<SkippedList> skipped;
    auto lists = client->readLists(skipped);
    ASSERT_TRUE(lists) << lists.error().message();
    EXPECT_THAT(namesOf(*lists), ElementsAre("Party"));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].id, 1);
    EXPECT_EQ(skipped[0].name, c.listName);
    EXPECT_EQ(skipped[0].reason, c.reason);
    EXPECT_THAT(log.texts(), ElementsAre("skipping list 1" +
                                         (c.listName.empty() ? "" : " (" + c.listName + ")") +
                                         " from the server: " + c.reason));
    // The same requests as a read of good lists: IDs 0 to 11.
    EXPECT_EQ(server.requestsTo("/api/shopping-lists/11").size(), 1u);
    EXPECT_TRUE(server.requestsTo("/api/shopping-lists/12").empty());
    auto again = client->lists();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_THAT(namesOf(*again), ElementsAre("Party"));
  }

  for (std::string body :
       {"<html><body>Welcome to nginx</body></html>", "[1, 2, 3]", R"("Service unavailable")"}) {
    SCOPED_TRACE(body);
    FakeMealie server;
    server.addToken(kToken);
    server.putRawList(1, body);
    std::vector<SkippedList> skipped;
    EXPECT_FALSE(signedIn(server)->readLists(skipped));
    EXPECT_THAT(skipped, IsEmpty());
  }
}

// A 200 from /api/app/about that isn't Mealie's JSON (a proxy's page) fails
// the call and is asked again next time; it never makes the client speak 0.5.
// A 0.5 server (404 there) and a JSON object without a version still do.
TEST(DetectionTest, AnAboutPageThatIsNotMealiesFailsTheCall) {
  const struct {
    const char* body;
    const char* contentType;
  } unreadable[] = {{"<html><title>Sign in to the proxy</title></html>", "text/html"},
                    {"null", "application/json"},
                    {R"(["v2.0.0"])", "application/json"}};
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.body);
    FakeMealie server(0, MealieApi::kV2);
    server.addToken(kToken);
    server.addModernList("Groceries");
    server.inject("GET", "/api/app/about", answer(c.body, c.contentType), 2);
    auto client = signedIn(server);
    auto lists = client->lists();
    ASSERT_FALSE(lists);
    EXPECT_THAT(lists.error().message(), HasSubstr("instead of Mealie's JSON"));
    EXPECT_EQ(httpStatusOf(lists.error()), std::nullopt);
    EXPECT_FALSE(client->load(1));
    EXPECT_EQ(server.requestsTo("/api/app/about").size(), 2u);
    EXPECT_EQ(server.requestCount(), 2u);  // nothing but the question
    // Once the server answers as Mealie, the client speaks its protocol.
    auto later = client->lists();
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_THAT(namesOf(*later), ElementsAre("Groceries"));
  }

  for (const char* body : {R"({"detail":"Not Found"})", "{}"}) {
    SCOPED_TRACE(body);
    FakeMealie server;  // 0.5
    server.addToken(kToken);
    List groceries = newList("Groceries");
    groceries.id = 1;
    server.putList(groceries);
    if (std::string(body) == "{}") server.inject("GET", "/api/app/about", answer(body));
    auto lists = signedIn(server)->lists();
    ASSERT_TRUE(lists) << lists.error().message();
    EXPECT_THAT(namesOf(*lists), ElementsAre("Groceries"));
  }
}

// An answer that holds the password, in any encoding, is never quoted in an
// error (and so in no log line or message made from one); with a password
// too short to tell from chance, no answer is quoted at all.
TEST(PasswordEchoTest, AnAnswerHoldingThePasswordIsNotShown) {
  const std::string password = "hunter2 #/?";
  const struct {
    const char* name;
    std::string body;
  } echoes[] = {
      {"raw", R"({"detail":"wrong password hunter2 #/? for alice"})"},
      {"form-encoded", R"({"detail":"bad form: password=hunter2+%23%2F%3F&username=alice"})"},
      {"percent-encoded", R"({"detail":"hunter2%20%23%2f%3f"})"},
      {"JSON-escaped", R"({"detail":"hunter2 \u0023\/?"})"},
      {"base64", R"({"detail":"basic YWxpY2U6aHVudGVyMiAjLz8="})"},
  };
  for (const auto& e : echoes) {
    SCOPED_TRACE(e.name);
    // The sign-in's refusal.
    FakeMealie server;
    server.addUser("alice", password);
    server.inject("POST", "/api/auth/token", FakeMealie::Fault::answer(401, e.body));
    auto refused = signIn({.serverUrl = server.url(), .username = "alice", .password = password});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), HasSubstr(std::string(kAnswerHoldsPassword)));
    EXPECT_THAT(refused.error().message(), Not(HasSubstr("hunter2")));

    // A list request's 401 on 0.5, and an error answer on a current Mealie.
    for (MealieApi api : {MealieApi::k05, MealieApi::kV2}) {
      FakeMealie lists(0, api);
      lists.addUser("alice", password);
      auto client = signIn({.serverUrl = lists.url(), .username = "alice", .password = password});
      ASSERT_TRUE(client) << client.error().message();
      const char* path = api == MealieApi::k05 ? "/api/shopping-lists/0" : kLists;
      lists.inject("GET", path,
                   FakeMealie::Fault::answer(api == MealieApi::k05 ? 401 : 400, e.body));
      auto read = (*client)->lists();
      ASSERT_FALSE(read);
      EXPECT_THAT(read.error().message(), HasSubstr(std::string(kAnswerHoldsPassword)));
      EXPECT_THAT(read.error().message(), Not(HasSubstr("hunter2")));
    }
  }

  // A one-byte password: the refusal's reason is left out whatever it says.
  FakeMealie server;
  server.addUser("alice", "x");
  auto refused = signIn({.serverUrl = server.url(), .username = "alice", .password = "y"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "cannot fetch token: server answered 401: " + std::string(kAnswerMayHoldPassword));
  // A password found nowhere in the answer lets the server's reason through.
  auto wrong = signIn({.serverUrl = server.url(), .username = "alice", .password = "not it"});
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message(), Not(HasSubstr(std::string(kAnswerHoldsPassword))));
}

// A redirect names where it points, without credentials, as the address to
// use; nothing follows it.
TEST_F(ModernServerTest, ARedirectSaysWhereTo) {
  FakeMealie elsewhere(0, MealieApi::kV2);
  auto redirect = FakeMealie::Fault::answer(301);
  redirect.headers.emplace_back(
      "Location", "https://bob:pw@mealie.example" + std::string(kLists) + "?page=1&perPage=-1");
  server_.inject("GET", kLists, redirect);
  auto lists = signedIn(server_)->lists();
  ASSERT_FALSE(lists);
  EXPECT_THAT(lists.error().message(),
              HasSubstr("the server answered with a redirect (301) to https://mealie.example: use "
                        "that address as the server address"));
  EXPECT_EQ(httpStatusOf(lists.error()), 301);
  EXPECT_EQ(elsewhere.requestCount(), 0u);
}

}  // namespace
}  // namespace cartly
