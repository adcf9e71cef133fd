// The real Mealie server a `mealie` test runs against, and a driver of its
// own REST API: what another user does through Mealie's web page, and how the
// test reads back what the server holds.
//
// tests/real_mealie/server.sh starts one server per version for the whole
// run and writes its state file; CARTLY_REAL_MEALIE names that file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cartly::realmealie {

struct Server {
  std::string url;  // "http://127.0.0.1:<port>"
  std::string user;
  std::string password;
  std::string log;       // uvicorn's access log: one line per request
  std::string dataDir;   // the server's data folder (its signing secret inside)
  std::string version;   // the release, "v2.0.0" or "v1.12.0"
  bool develop = false;  // the server reports "develop" instead
  // Why there is no server in this run; empty when there is one.
  std::string skipReason;

  // Where the server keeps its shopping lists: the household path from v2 on.
  std::string shoppingBase() const;
};

// The server of this run, read once.
const Server& server();

// Skips the calling test, with the reason, when this run has no server.
#define SKIP_WITHOUT_REAL_MEALIE()                                                     \
  do {                                                                                 \
    if (!::cartly::realmealie::server().skipReason.empty())                            \
      GTEST_SKIP() << "no real Mealie: " << ::cartly::realmealie::server().skipReason; \
  } while (0)

// A name no other test of this run (or an earlier one on this server) uses:
// `base` with a random suffix.
std::string uniqueName(const std::string& base);

// Mealie's REST API as its web page uses it, signed in as the server's user
// (or with `token` when given; without a server, not signed in at all). Every call fails the test
// (ADD_FAILURE) and gives null JSON on an unexpected status.
class Api {
 public:
  Api();
  explicit Api(std::string token);

  const std::string& token() const { return token_; }

  // Shopping lists and their items.
  std::string createList(const std::string& name);  // gives its id
  nlohmann::json list(const std::string& id);       // GET, "listItems" included
  // The id of the list named `name`; empty when the server has none.
  std::string listNamed(const std::string& name);
  void deleteList(const std::string& id);
  // Creates `items` (wire fields; "shoppingListId" filled in) in one
  // create-bulk; gives the created items as the server answered them.
  std::vector<nlohmann::json> addItems(const std::string& listId,
                                       std::vector<nlohmann::json> items);
  // PUT of one item: `item` as read, with the changes applied.
  nlohmann::json updateItem(const nlohmann::json& item);
  void deleteItem(const std::string& itemId);
  // The items of list `id` as the server keeps them.
  std::vector<nlohmann::json> items(const std::string& listId);
  // The item of list `listId` whose display is `display`; null when none is.
  nlohmann::json itemShown(const std::string& listId, const std::string& display);

  // A recipe named `name` (a new one each call) whose ingredients are the
  // notes `ingredients`, added to list `listId` with Mealie's own "add
  // recipe to list". Gives the recipe's id.
  std::string addRecipeToList(const std::string& listId, const std::string& name,
                              const std::vector<std::string>& ingredients);

  // Foods, units and labels by name, made when the server has none yet.
  std::string food(const std::string& name);
  std::string unit(const std::string& name, const std::string& pluralName = "");
  std::string label(const std::string& name);

  // Long-lived tokens of the signed-in user.
  struct LongToken {
    std::string token;
    int id = 0;
  };
  LongToken createLongToken(const std::string& name);
  void deleteLongToken(int id);
  // An access token for the signed-in user that expired an hour ago, signed
  // with the server's own secret.
  std::string expiredToken();

  // Any call: the status and the body.
  struct Answer {
    int status = 0;
    std::string body;
  };
  Answer call(const std::string& method, const std::string& path,
              const std::optional<nlohmann::json>& body = std::nullopt);

 private:
  nlohmann::json expect(const std::string& method, const std::string& path,
                        const std::optional<nlohmann::json>& body = std::nullopt);
  std::string byName(const std::string& path, const std::string& name, nlohmann::json create);

  std::string token_;
};

// `item` without `fields`: what a comparison of two reads of one item leaves
// out (the fields that legitimately move, such as "updatedAt").
nlohmann::json without(nlohmann::json item, const std::vector<std::string>& fields);

// Requests the server logged, as "METHOD /path?query", in order.
class RequestLog {
 public:
  // Starts counting from now: what the server logged before is left out.
  RequestLog();
  // The requests since the start, once a marker request sent now shows in
  // the log (so every request answered before is in it); the marker is left
  // out.
  std::vector<std::string> since();

 private:
  size_t start_ = 0;
};

}  // namespace cartly::realmealie
