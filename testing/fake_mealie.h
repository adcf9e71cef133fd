// A fake Mealie server for tests: a real HTTP server on 127.0.0.1 (a free
// port, or the one given) serving the token endpoint and the shopping-list
// endpoints from memory, with fault injection and a request log. Every method
// is thread-safe.
//
//   FakeMealie server;
//   server.addUser("alice", "secret");
//   server.putList(newList("Groceries"));       // stored under the next ID
//   auto client = *signIn({.serverUrl = server.url(), .username = "alice", .password = "secret"});
//
// It speaks one protocol, chosen at construction (MealieApi):
//
// 0.5 (MealieApi::k05), lists by integer ID:
//   POST /api/auth/token                form grant: "password" (username,
//                                       password) or "refresh_token"
//   GET  /api/shopping-lists/{id}       200 with the list, or 200 "null"
//   POST /api/shopping-lists            stores the body under the next ID,
//                                       answers 200 with the stored list
//   PUT  /api/shopping-lists/{id}       replaces the list, answers 200
//
// Current Mealie (kV1, kV2, kV3), UUIDs, camelCase bodies; <base> is
// /api/households/shopping (v2, v3) or /api/groups/shopping (v1):
//   GET  /api/app/about                 version and settings, no login needed
//   POST /api/auth/token                form username/password (grant_type
//                                       optional); access_token and token_type
//   GET  <base>/lists, <base>/items     paginated (page, perPage; -1 = all;
//                                       orderBy, orderDirection; newest
//                                       first by default); items take
//                                       queryFilter on shoppingListId (= or
//                                       IN) and checked; lists take
//                                       queryFilter on their stamp
//                                       ("updateAt > \"<time>\"", its
//                                       column, on every version; v2 also
//                                       "updatedAt"; > >= < <=); orderBy
//                                       takes snake case alone
//                                       ("created_at", not "createdAt")
//   GET|PUT|DELETE <base>/lists/{id}, POST <base>/lists
//   POST <base>/items/create-bulk, PUT <base>/items, DELETE <base>/items?ids=
//   GET|PUT|DELETE <base>/items/{id}, POST <base>/items
//   GET  /api/units, /api/foods,        paginated as the lists (both
//        /api/groups/labels             versions); a food carries its label
// Each answers as Mealie v2.0.0 / v1.12.0 were seen to:
// - An item's display is worked out on every answer from quantity, unit,
//   food, note and isFood, with fractions such as "1 ³/₄ cups flour".
//   isFood defaults to false, so a body naming a food without isFood shows
//   only quantity and note.
// - An update replaces every field; ticking an item drops its recipe
//   references (unticking gives none back); a negative quantity deletes.
// - A created item (or an updated one) folds into an unchecked item of its
//   list with the same food and unit and, without a food, the same note
//   (case and spaces count; label and isFood do not): quantities add, notes
//   join with " | ", and the answer lists the older item as updated. Equal
//   items of one request fold first; the first keeps its own recipe
//   references. A new item without a label takes the one of the food its
//   display names.
// - A PUT of a list changes its name and extras; an empty or missing
//   listItems deletes every item, any other leaves them as they are.
// In v3 (kV3, "v3.31.0" in about), after Mealie 3.x's code:
// - No isFood or disableAmount: a body's are dropped, answers have none. The
//   display is "[quantity] [unit] [food] [note]" for every item, the
//   quantity whenever it isn't 0 (a note's 1 included: "1 Bread"), the unit
//   with it, the food's plural name unless the quantity is at most 1 or has
//   a unit.
// - Units carry standardQuantity and standardUnit (null unless both are
//   given, the quantity above 0); the standard units are fluid_ounce, cup,
//   ounce, pound, milliliter, liter, gram and kilogram (an ounce beside a
//   volume is a fluid ounce). Items of one food whose units both have a
//   standard of one kind merge too, on create and on update (an untick):
//   the sum is given in the larger of the two units, or the smaller when
//   that is under 1, and the open item takes that unit (1 l + 500 ml is
//   1.5 l; 0.5 l + 200 ml is 700 ml).
// - The lists' queryFilter takes only the columns the models mark
//   filterable: the stamp as "update_at"/"updateAt"; "updatedAt", a
//   synonym, answers 400 (the detail's words are the fake's).
// - A PUT of a list deletes its items as v2's does; a userId outside the
//   household answers 400 (as in every mode here).
// Writes answer {"createdItems","updatedItems","deletedItems"} (deletes:
// {"message","error"}); a created item naming an unknown list gets 500 in
// plain text, as Mealie's database refuses it.
//
// List requests need "Authorization: Bearer <token>" with a token the server
// issued or a long-lived one (addToken); otherwise 401 {"detail": "Could not
// validate credentials"}. Paths of the other protocol answer 404 {"detail":
// "Not Found"}. A v1 server built from source says "develop" in about: use
// setAboutVersion("develop") on a kV1 fake.
//
// Tokens in v3 (kV3), as Mealie v3 gives them:
//   POST /api/auth/token      answers {"access_token", "token_type":
//                             "bearer", "expires_in"} (TokenOptions::
//                             expiresIn: 172800, TOKEN_TIME's 48 hours, at
//                             first); the token is refused (401) once that
//                             many seconds have passed. A user's fifth
//                             refused password in a row locks the account:
//                             every later sign-in, the right password
//                             included, gets 423 {"detail": "User is locked
//                             out"}; a success before that starts the count
//                             again. An unknown user is never counted.
//   POST /api/auth/refresh    with a valid issued token: a fresh token,
//                             answered as the sign-in's; a long-lived token
//                             gets 400 {"detail": "API tokens cannot be
//                             exchanged for a session token"}, no valid
//                             token 401.
// kV1 and kV2 tokens give no expiry and are never refused for their age;
// POST /api/auth/refresh answers 405 there (those versions have a GET one).
// Real v1.12.0 and v2.0.0 servers lock accounts as v3 does; the fake does it
// only in v3 mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lists/lists.h"

namespace cartly {

// The protocol a FakeMealie speaks: Mealie 0.5, or current Mealie with the
// v1 (group) or v2 and v3 (household) paths. kV3 answers as kV2 except where
// the comments below say v3.
enum class MealieApi { k05, kV1, kV2, kV3 };

class FakeMealie {
 public:
  // Starts serving at once; port 0 picks a free port. Throws
  // std::runtime_error when the port cannot be bound.
  explicit FakeMealie(int port = 0, MealieApi api = MealieApi::k05);
  // Stops the server; requests still hanging are released.
  ~FakeMealie();
  FakeMealie(const FakeMealie&) = delete;
  FakeMealie& operator=(const FakeMealie&) = delete;

  // "http://127.0.0.1:<port>", no trailing slash.
  std::string url() const;
  int port() const;
  MealieApi api() const;

  // --- Accounts and tokens.
  void addUser(const std::string& name, const std::string& password);
  // A token accepted on list requests without a grant.
  void addToken(const std::string& token);

  struct TokenOptions {
    std::string type = "bearer";              // "token_type"; empty leaves it out
    std::optional<int64_t> expiresIn = 3600;  // "expires_in" in seconds; none leaves it out
    bool refreshToken = true;                 // answer with a "refresh_token"
    bool formEncoded = false;                 // answer form-encoded instead of JSON
  };
  // The modern modes start with {type "bearer", no expiry (v3: 172800 s), no
  // refresh token}, as current Mealie answers.
  void setTokenOptions(const TokenOptions& options);
  // Token requests carrying an "Authorization: Basic" header get 401.
  void setRejectBasic(bool reject);
  // Every access and refresh token issued so far.
  std::vector<std::string> issuedTokens() const;

  // --- Lists, stored in memory by ID.
  // Stores `list` under its ID, or under the next ID (one above the highest
  // so far) when the ID is negative. Gives the ID used.
  int64_t putList(List list);
  std::optional<List> getList(int64_t id) const;
  // Every stored list, by ascending ID.
  std::vector<List> lists() const;
  // Answers GET of `id` with exactly `body` (status 200).
  void putRawList(int64_t id, const std::string& body);
  void removeList(int64_t id);

  // --- Current Mealie (kV1, kV2, kV3). All JSON is camelCase as on the wire; ids
  // are random lowercase UUIDs. Calls in 0.5 mode only change data that no
  // request reaches.
  // The version answered by GET /api/app/about ("v2.0.0", or "v1.12.0" in v1
  // mode, at first; "develop" is what a v1 or v2 server built from source
  // says); none answers 404. The rest of the answer is a fresh server's:
  // no default group (or, in v2, household) slug, OIDC and OpenAI off.
  void setAboutVersion(std::optional<std::string> version);
  std::string addLabel(const std::string& name, const std::string& color = "#959595");
  std::string addUnit(const std::string& name, const std::string& pluralName = "",
                      const std::string& abbreviation = "");
  // A unit from wire fields over Mealie's defaults (fraction true,
  // useAbbreviation false, pluralAbbreviation ""...), e.g. {"name": "gram",
  // "fraction": false}. Gives its id.
  std::string addUnitWith(const nlohmann::json& fields);
  std::string addFood(const std::string& name, const std::string& pluralName = "",
                      std::optional<std::string> labelId = {});
  // A new empty list; gives its id.
  std::string addModernList(const std::string& name);
  // Adds an item to `listId` as a create-bulk would (defaults filled, the
  // food's label taken), but never merged, and placed after the list's last
  // item unless `item` gives a position. `item` holds wire fields (note,
  // quantity, checked, foodId, unitId, labelId, recipeReferences...); the
  // display is computed on every answer, as Mealie does. Gives the item's id;
  // throws std::invalid_argument for an unknown list or a malformed field.
  std::string addModernItem(const std::string& listId, nlohmann::json item);
  // Mealie's "add recipe to list" (POST lists/{id}/recipe/{recipeId}) for
  // the recipe named `recipeName` (made on first use) whose ingredients are
  // `ingredients` (wire fields: note, quantity, foodId, unitId...): the
  // ingredients are created as one create-bulk, each with a recipe reference
  // {recipeId, recipeQuantity: its quantity, recipeScale 1, recipeNote: its
  // note}, so that one equal to an open item merges into it, references and
  // all; and the list's "recipeReferences" gets the recipe ({id,
  // shoppingListId, recipeId, recipeQuantity, recipe: its summary}), its
  // recipeQuantity one up when the list had it already. Gives the recipe's
  // id; throws std::invalid_argument for an unknown list.
  std::string addRecipeToList(const std::string& listId, const std::string& recipeName,
                              const std::vector<nlohmann::json>& ingredients);
  // The list as GET answers it (listItems by position), or none.
  std::optional<nlohmann::json> modernList(const std::string& listId) const;
  // Every list as GET of each answers it, in creation order.
  std::vector<nlohmann::json> modernLists() const;
  // Drops the list and its items (as if another user deleted it).
  void removeModernList(const std::string& listId);
  // Another user's deletion of item `itemId`: drops it and moves its list's
  // updatedAt.
  void removeModernItem(const std::string& itemId);
  // Another user's edit: merges `patch` (wire fields) into the stored item
  // and moves the updatedAt of the item and its list. Throws
  // std::invalid_argument for an unknown item.
  void patchModernItem(const std::string& itemId, const nlohmann::json& patch);
  // A server whose data the client can't take: `fields` (wire fields of any
  // type, e.g. {"quantity": "lots"} or {"id": "seven"}) are written over every
  // answer's form of the list or item `id` (in pages, single answers and a
  // list's listItems), while the stored data stays as it was. Later calls
  // add to the fields.
  void overrideModernFields(const std::string& id, const nlohmann::json& fields);
  // Forgets every modern list, item, food, unit and label.
  void resetModern();

  // --- Faults. A fault answers matching requests instead of the normal
  // handler, for the next `times` requests (or always when times < 0).
  struct Fault {
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    bool hang = false;  // never answer (until the server stops or releaseHangs)
    // Handle the request as usual first, then answer with this fault: the
    // change is made but its answer lost, as when the connection breaks.
    bool afterHandling = false;
    std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
    // When set, the request is handled as usual (its token checked as it
    // arrives) and its own answer sent this much later, as by a slow
    // server; the fields above are not used.
    std::chrono::milliseconds delay{0};

    static Fault answer(int status, std::string body = "") {
      Fault f;
      f.status = status;
      f.body = std::move(body);
      return f;
    }
    static Fault slowAnswer(std::chrono::milliseconds delay) {
      Fault f;
      f.afterHandling = true;
      f.delay = delay;
      return f;
    }
    // Hangs, then (once released) answers 200 "null".
    static Fault hanging() {
      Fault f = answer(200, "null");
      f.hang = true;
      return f;
    }
  };
  // `method` empty matches any method; `path` empty matches any path,
  // otherwise the request path (without the query) must equal it.
  void inject(const std::string& method, const std::string& path, const Fault& fault,
              int times = -1);
  void clearFaults();
  // Lets every hanging request end (with its fault's status).
  void releaseHangs();

  // --- Request log.
  struct Request {
    std::string method;
    std::string path;                                 // without the query
    std::string query;                                // as sent, after '?'; empty without one
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;
    int remotePort = 0;      // the client's port: one per TCP connection
    size_t answerBytes = 0;  // the answer's body, once answered
    // The value of the first header named `name` (any case), or none.
    std::optional<std::string> header(const std::string& name) const;
  };
  std::vector<Request> requests() const;
  // Requests whose path is `path` (any method).
  std::vector<Request> requestsTo(const std::string& path) const;
  size_t requestCount() const;
  void clearRequests();
  // Waits until at least `n` requests were logged; false on time-out.
  bool waitForRequests(size_t n,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until at least `n` requests to `path` were logged; false on time-out.
  bool waitForRequestsTo(const std::string& path, size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The number of distinct client connections among the logged requests.
  size_t connectionCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cartly
