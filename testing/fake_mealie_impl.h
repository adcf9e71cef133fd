// The inside of FakeMealie, shared by its files: the server and the 0.5
// endpoints (fake_mealie.cpp), the current-Mealie endpoints
// (fake_mealie_modern.cpp) and the current-Mealie data (fake_mealie_model.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "testing/fake_mealie.h"

namespace cartly::fake {

using Json = nlohmann::json;

// The string in `v`, or "" when it holds none.
inline std::string str(const Json& v) {
  return v.is_string() ? v.get<std::string>() : std::string();
}

// An answer for a request that Mealie would refuse.
struct HttpError {
  int status;
  Json detail;
};

// The shopping lists, items, foods, units and labels of one household of a
// current Mealie server. Not thread-safe: FakeMealie calls it under its lock.
// Stored lists and items are kept in their wire form without what Mealie
// works out on every answer (the food, unit and label objects, the display,
// disableAmount), which the *Out functions add.
class ModernStore {
 public:
  explicit ModernStore(MealieApi api);

  // An item write's answer: {"createdItems","updatedItems","deletedItems"}.
  struct Changes {
    std::vector<Json> created, updated, deleted;  // stored items
  };

  std::string addLabel(const std::string& name, const std::string& color);
  // A unit from its wire fields over Mealie's defaults.
  std::string addUnit(const Json& fields);
  std::string addFood(const std::string& name, const std::string& pluralName,
                      std::optional<std::string> labelId);
  std::string addList(const Json& name, const Json& extras = Json::object());
  // Stores one item without merging (for the test helpers); see addModernItem.
  std::string addItem(const std::string& listId, Json item);
  void patchItem(const std::string& itemId, const Json& patch);
  std::string addRecipe(const std::string& listId, const std::string& name,
                        const std::vector<Json>& ingredients);
  void removeList(const std::string& listId);
  void reset();
  // Fields written over every answer's form of list or item `id`, whatever
  // they hold (see FakeMealie::overrideModernFields).
  void overrideFields(const std::string& id, const Json& fields);

  const std::string& userId() const { return userId_; }
  bool hasList(const std::string& id) const { return lists_.count(id) > 0; }
  const Json* item(const std::string& id) const;
  // The lists in creation order; a list's items by position.
  std::vector<std::string> listIds() const { return listOrder_; }
  std::vector<Json> itemsOf(const std::string& listId) const;
  // Every stored item, oldest first.
  std::vector<Json> itemsByCreation() const;
  // A list's stored fields (no items).
  const Json& storedList(const std::string& id) const { return lists_.at(id); }

  // A PUT of the list: its fields from the body; its items all deleted when
  // the body lists none, otherwise left alone.
  void replaceList(const std::string& id, const Json& body);
  Changes createItems(std::vector<Json> items);
  Changes updateItems(std::vector<Json> items);
  Changes deleteItems(const std::vector<std::string>& ids);

  // The units, foods or labels ("units", "foods", "labels") as their GET
  // pages give them: a food with its label object.
  std::vector<Json> catalogOut(const std::string& kind) const;
  Json summaryOut(const std::string& listId) const;
  Json listOut(const std::string& listId) const;
  Json itemOut(const Json& stored) const;
  Json changesOut(const Changes& changes) const;

  // Checks one item of a write body; the error's loc starts with `loc`.
  static std::optional<HttpError> checkItem(const Json& item, Json loc, bool needId);

 private:
  std::string now();
  // The key of an object's last-change time: "updatedAt", in v1 "updateAt".
  const char* stampKey() const { return api_ == MealieApi::kV1 ? "updateAt" : "updatedAt"; }
  // An item in stored form from the fields of a create or update request.
  Json normalise(const Json& in, const std::string& id, const std::string& createdAt,
                 const std::string& updatedAt) const;
  std::string display(const Json& item) const;
  Json matchingLabel(const Json& item) const;
  bool canMerge(const Json& a, const Json& b) const;
  // In v3, when units `unitA` and `unitB` (ids) both convert and into each
  // other, the size of one of each in the base unit of their kind.
  std::optional<std::pair<double, double>> standardSizes(const Json& unitA,
                                                         const Json& unitB) const;
  Json merge(const Json& from, Json to, bool withRefs) const;
  Json withRefIds(Json item);
  void touchList(const std::string& listId, const std::string& at);
  const Json* find(const std::map<std::string, Json>& m, const Json& id) const;

  MealieApi api_;
  std::string groupId_, householdId_, userId_;
  int64_t lastMicros_ = 0;  // the last timestamp given, so that each is later
  uint64_t seq_ = 0;        // creation order of items, breaks position ties
  std::map<std::string, Json> labels_, units_, foods_;  // wire form by id
  std::map<std::string, Json> recipes_;                 // recipe summaries by id
  std::vector<std::string> listOrder_;
  std::map<std::string, Json> lists_;      // fields without items, by id
  std::map<std::string, Json> items_;      // stored items by id, with a "seq" key
  std::map<std::string, Json> overrides_;  // fields over the answer's form, by list or item id
};

// A random v4 UUID, lowercase with dashes.
std::string newUuid();
bool isUuid(std::string_view s);
// FastAPI's 422 answer for one field.
HttpError validationError(std::string type, Json loc, std::string msg, Json input = nullptr);
// Mealie's answer for an unknown object: {"detail":{"message":"Not found.",...}}.
HttpError notFoundError();
// An unhandled server fault: answered 500 "Internal Server Error" in plain text.
HttpError serverError();

}  // namespace cartly::fake

namespace cartly {

struct FakeMealie::Impl {
  explicit Impl(MealieApi a) : api(a), modern(a) {}

  httplib::Server server;
  std::thread thread;
  int port = 0;
  const MealieApi api;

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::map<std::string, std::string> users;
  std::set<std::string> accessTokens;
  // v3: when each issued access token runs out (long-lived ones never do).
  std::map<std::string, std::chrono::steady_clock::time_point> tokenExpiry;
  std::set<std::string> refreshTokens;
  // v3: each user's refused passwords in a row.
  std::map<std::string, int> failedSignIns;
  std::vector<std::string> issued;
  TokenOptions tokenOptions;
  bool rejectBasic = false;
  int64_t tokenCounter = 0;
  std::map<int64_t, std::string> bodies;  // 0.5 list JSON by ID
  std::optional<std::string> aboutVersion;
  fake::ModernStore modern;
  struct Injected {
    std::string method, path;
    Fault fault;
    int times;
  };
  std::vector<Injected> faults;
  uint64_t hangGeneration = 0;
  bool stopping = false;
  std::vector<Request> log;

  bool isModern() const { return api != MealieApi::k05; }
  struct Recorded {
    size_t index;         // the entry's index in the log
    uint64_t generation;  // the hang generation it arrived in
  };
  // Logs the request.
  Recorded record(const httplib::Request& req);
  // Notes the size of the answer's body on the entry `index`.
  void recordAnswer(size_t index, size_t bytes);
  // A hanging fault waits until the generation passes `generation`.
  bool applyFault(const httplib::Request& req, httplib::Response& res, bool afterHandling,
                  uint64_t generation);
  bool authorised(const httplib::Request& req);
  static void answerDetail(httplib::Response& res, int status, const std::string& detail);
  static void answerJson(httplib::Response& res, int status, const fake::Json& body);
  void handleToken(const httplib::Request& req, httplib::Response& res);
  // v3's POST /api/auth/refresh.
  void handleRefresh(const httplib::Request& req, httplib::Response& res);
  // A new access token, answered as the token options say.
  void issueToken(httplib::Response& res);
  int64_t storeLocked(List list);
  void handleGet(const httplib::Request& req, httplib::Response& res);
  void handleStore(const httplib::Request& req, httplib::Response& res, std::optional<int64_t> id);

  // The current-Mealie endpoints (fake_mealie_modern.cpp).
  void handleAbout(const httplib::Request& req, httplib::Response& res);
  // Any request under /api/{households,groups}/shopping; `base` is the
  // matched "households" or "groups".
  void handleShopping(const httplib::Request& req, httplib::Response& res, const std::string& base);
  // GET /api/units, /api/foods, /api/groups/labels; `kind` as catalogOut's.
  void handleCatalog(const httplib::Request& req, httplib::Response& res, const std::string& kind);
};

}  // namespace cartly
