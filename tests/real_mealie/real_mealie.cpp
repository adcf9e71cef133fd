/*
 * Reads the test server's details from a state file, then drives that server over HTTP and reads
 * its access log back. The details are loaded on first use and shared by all the helpers, so they
 * stay fixed for the whole process. The endpoint helpers of Api go through expect(), which wraps
 * call() and turns a bad status into a test failure plus null JSON; they check the JSON's type
 * before reading an answer, so a failed request yields an empty result instead of an exception.
 * RequestLog works apart from Api, comparing positions in the log file.
 */
#include "real_mealie.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "lists/lists.h"

namespace cartly::realmealie {
namespace {

using nlohmann::json;

// Every problem ends up as text in skipReason, which the tests turn into a skip; nothing here
// throws or fails a test.
Server readServer() {
  Server s;
  const char* state = std::getenv("CARTLY_REAL_MEALIE");
  if (state == nullptr || *state == '\0') {
    s.skipReason = "CARTLY_REAL_MEALIE is not set (run the tests through ctest)";
    return s;
  }
  std::ifstream in(state);
  if (!in) {
    s.skipReason = std::string("the server's state file ") + state + " is missing";
    return s;
  }
  // Each line is split at its first '=', so a value may hold more of them: "PASSWORD=a=b" gives
  // the value "a=b". Lines without '=' and unknown keys are ignored, and a repeated key keeps its
  // last value.
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "SKIP") s.skipReason = value;
    if (key == "URL") s.url = value;
    if (key == "USER") s.user = value;
    if (key == "PASSWORD") s.password = value;
    if (key == "LOG") s.log = value;
    if (key == "DATA") s.dataDir = value;
    if (key == "VERSION") s.version = value;
    if (key == "DEVELOP") s.develop = value == "1";
  }
  // A reason given by the file itself wins over this one.
  if (s.skipReason.empty() && s.url.empty()) s.skipReason = "the server's state file has no URL";
  return s;
}

httplib::Client connect() {
  httplib::Client c(server().url);
  c.set_connection_timeout(10);
  c.set_read_timeout(60);
  c.set_write_timeout(60);
  return c;
}

// Gathers bytes in acc and emits a character for every 6 bits, highest first. "Hi" is 01001000
// 01101001, cut into 010010, 000110 and a remaining 1001, which gives "SGk". No '=' padding is
// added, as JWT parts require. Old bits shifted out of the top of acc have already been emitted.
std::string base64url(const unsigned char* data, size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < size; ++i) {
    acc = (acc << 8) | data[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 0x3f]);
    }
  }
  // Leftover bits, 2 or 4 of them, are filled with zeros on the right: 1001 becomes 100100, index
  // 36, 'k'.
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3f]);
  return out;
}

std::string base64url(const std::string& text) {
  return base64url(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Reads the whole log anew on each call and gives an empty vector when it can't be opened. Other
// log lines are passed over, as is a last line still being written, since its closing quote is
// missing.
std::vector<std::string> logLines() {
  std::ifstream in(server().log);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // uvicorn: `INFO     <time> - [127.0.0.1:<port>] 200 OK "GET /path?query HTTP/1.1"`
    auto open = line.find("] ");
    auto quote = line.find('"');
    if (line.find(" - [") == std::string::npos || open == std::string::npos ||
        quote == std::string::npos || line.size() < quote + 2 || line.back() != '"') {
      continue;
    }
    // Takes the text between the quotes, then cuts the protocol: "GET /a?b=1 HTTP/1.1" becomes
    // "GET /a?b=1". The size test above keeps this length from wrapping below zero when the only
    // quote ends the line.
    std::string request = line.substr(quote + 1, line.size() - quote - 2);
    if (auto http = request.rfind(" HTTP/"); http != std::string::npos) request.resize(http);
    out.push_back(request);
  }
  return out;
}

}  // namespace

const Server& server() {
  static const Server s = readServer();
  return s;
}

// The dot matters: "v1.12.0" takes the group path, while "v2.0.0", or a "v10." release, takes the
// household path.
std::string Server::shoppingBase() const {
  return version.starts_with("v1.") ? "/api/groups/shopping" : "/api/households/shopping";
}

// Six hex digits give 16^6 = 16,777,216 suffixes, so a clash is unlikely rather than impossible.
std::string uniqueName(const std::string& base) {
  static std::mt19937_64 random(std::random_device{}());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(kDigits[random() % 16]);
  return base + " " + suffix;
}

// A fixture holding an Api as a member constructs it before SetUp() can skip, so this must cope
// with having no server. A failed sign-in is recorded with ADD_FAILURE, because the ASSERT macros
// can't be used in a constructor; token_ then stays empty.
Api::Api() {
  if (!server().skipReason.empty()) return;  // the test skips itself
  auto c = connect();
  httplib::Params form{{"username", server().user}, {"password", server().password}};
  auto r = c.Post("/api/auth/token", form);
  if (!r || r->status != 200) {
    ADD_FAILURE() << "signing in to " << server().url << ": "
                  << (r ? std::to_string(r->status) + " " + r->body
                        : httplib::to_string(r.error()));
    return;
  }
  token_ = json::parse(r->body).value("access_token", "");
}

Api::Api(std::string token) : token_(std::move(token)) {}

// Records no test failure itself, so a test can examine an error status. Status 0 means that no
// HTTP answer came, and the body then holds the transport error.
Api::Answer Api::call(const std::string& method, const std::string& path,
                      const std::optional<json>& body) {
  auto c = connect();
  httplib::Headers headers{{"Authorization", "Bearer " + token_}, {"Accept", "application/json"}};
  const std::string text = body ? body->dump() : "";
  // Any method other than GET, POST or PUT is sent as DELETE, and `body` is used by POST and PUT
  // alone.
  httplib::Result r = method == "GET"    ? c.Get(path, headers)
                      : method == "POST" ? c.Post(path, headers, text, "application/json")
                      : method == "PUT"  ? c.Put(path, headers, text, "application/json")
                                         : c.Delete(path, headers);
  if (!r) return {0, httplib::to_string(r.error())};
  return {r->status, r->body};
}

json Api::expect(const std::string& method, const std::string& path,
                 const std::optional<json>& body) {
  Answer a = call(method, path, body);
  if (a.status < 200 || a.status > 299) {
    ADD_FAILURE() << method << " " << path << ": " << a.status << " " << a.body;
    return nullptr;
  }
  // Parsing without exceptions turns malformed JSON into a discarded value, which fails the
  // callers' is_object() and is_string() checks just as null does.
  return a.body.empty() ? json() : json::parse(a.body, nullptr, false);
}

std::string Api::createList(const std::string& name) {
  json made = expect("POST", server().shoppingBase() + "/lists", json{{"name", name}});
  return made.is_object() ? made.value("id", "") : "";
}

json Api::list(const std::string& id) {
  return expect("GET", server().shoppingBase() + "/lists/" + id);
}

std::string Api::listNamed(const std::string& name) {
  // perPage=-1 asks Mealie for all entries on one page, so no paging loop is needed.
  json page = expect("GET", server().shoppingBase() + "/lists?page=1&perPage=-1");
  if (page.is_object()) {
    for (const auto& l : page["items"]) {
      if (l.value("name", "") == name) return l.value("id", "");
    }
  }
  return "";
}

void Api::deleteList(const std::string& id) {
  expect("DELETE", server().shoppingBase() + "/lists/" + id);
}

std::vector<json> Api::addItems(const std::string& listId, std::vector<json> items) {
  for (auto& item : items) item["shoppingListId"] = listId;
  json answer = expect("POST", server().shoppingBase() + "/items/create-bulk", json(items));
  std::vector<json> out;
  if (answer.is_object()) {
    // On a non-const object, a missing "createdItems" is inserted as null, and looping over null
    // does nothing.
    for (const auto& made : answer["createdItems"]) out.push_back(made);
  }
  return out;
}

// `item` must be an object with a string "id", so check that itemShown() found something before
// passing its result here.
json Api::updateItem(const json& item) {
  return expect("PUT", server().shoppingBase() + "/items/" + item["id"].get<std::string>(), item);
}

void Api::deleteItem(const std::string& itemId) {
  expect("DELETE", server().shoppingBase() + "/items/" + itemId);
}

std::vector<json> Api::items(const std::string& listId) {
  json l = list(listId);
  std::vector<json> out;
  if (l.is_object()) {
    for (const auto& item : l["listItems"]) out.push_back(item);
  }
  return out;
}

json Api::itemShown(const std::string& listId, const std::string& display) {
  for (auto& item : items(listId)) {
    if (item.value("display", "") == display) return item;
  }
  return nullptr;
}

// Looks the name up first and posts only when no entry matches exactly, so repeated calls reuse
// one entry. `create` carries the extra fields for a new entry; they aren't applied to an existing
// one.
std::string Api::byName(const std::string& path, const std::string& name, json create) {
  json page = expect("GET", path + "?page=1&perPage=-1");
  if (page.is_object()) {
    for (const auto& e : page["items"]) {
      if (e.value("name", "") == name) return e.value("id", "");
    }
  }
  create["name"] = name;
  json made = expect("POST", path, create);
  return made.is_object() ? made.value("id", "") : "";
}

std::string Api::food(const std::string& name) {
  return byName("/api/foods", name, json::object());
}

std::string Api::unit(const std::string& name, const std::string& pluralName) {
  json create = json::object();
  if (!pluralName.empty()) create["pluralName"] = pluralName;
  return byName("/api/units", name, create);
}

// Creating a recipe answers with its slug as a bare JSON string. The full recipe is then read, its
// ingredients replaced and the whole object put back, so the other fields return as the server
// gave them. Adding to the list comes last, once the ingredients are stored, and uses the id
// instead of the slug.
std::string Api::addRecipeToList(const std::string& listId, const std::string& name,
                                 const std::vector<std::string>& ingredients) {
  json slug = expect("POST", "/api/recipes", json{{"name", name}});
  if (!slug.is_string()) return "";
  json recipe = expect("GET", "/api/recipes/" + slug.get<std::string>());
  if (!recipe.is_object()) return "";
  recipe["recipeIngredient"] = json::array();
  for (const std::string& note : ingredients) {
    recipe["recipeIngredient"].push_back(
        {{"note", note}, {"quantity", 0}, {"disableAmount", true}, {"referenceId", newUuid()}});
  }
  expect("PUT", "/api/recipes/" + slug.get<std::string>(), recipe);
  const std::string id = recipe.value("id", "");
  expect("POST", server().shoppingBase() + "/lists/" + listId + "/recipe/" + id);
  return id;
}

std::string Api::label(const std::string& name) {
  return byName("/api/groups/labels", name, json{{"color", "#959595"}});
}

Api::LongToken Api::createLongToken(const std::string& name) {
  json made = expect("POST", "/api/users/api-tokens", json{{"name", name}});
  if (!made.is_object()) return {};
  return {made.value("token", ""), made.value("id", 0)};
}

void Api::deleteLongToken(int id) {
  expect("DELETE", "/api/users/api-tokens/" + std::to_string(id));
}

// Builds a JWT by hand: header and claims, each base64url encoded and joined by a dot, then an
// HMAC-SHA256 over exactly that text. The secret file's bytes are used whole, with no trimming.
std::string Api::expiredToken() {
  json self = expect("GET", "/api/users/self");
  std::ifstream in(server().dataDir + "/.secret");
  std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!self.is_object() || secret.empty()) {
    ADD_FAILURE() << "no user or no secret in " << server().dataDir;
    return {};
  }
  // JWT's "exp" counts seconds since the Unix epoch: at 1700003600 this gives 1700000000.
  const auto expired =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(1))
          .count();
  const std::string signedPart =
      base64url(json{{"alg", "HS256"}, {"typ", "JWT"}}.dump()) + "." +
      base64url(json{{"sub", self.value("id", "")}, {"exp", expired}, {"iss", "mealie"}}.dump());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macSize = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), mac, &macSize);
  // The 32-byte MAC encodes to 43 characters.
  return signedPart + "." + base64url(mac, macSize);
}

// Works on its own copy and removes top-level keys only; a field that isn't there is ignored.
json without(json item, const std::vector<std::string>& fields) {
  for (const auto& f : fields) item.erase(f);
  return item;
}

RequestLog::RequestLog() : start_(logLines().size()) {}

// start_ doesn't move, so a second call returns the earlier requests again, together with the
// first call's marker.
std::vector<std::string> RequestLog::since() {
  // uniqueName("m") gives something like "m 3fa9c1"; substr(2) leaves only the hex digits, which
  // need no URL encoding and so appear in the log exactly as sent.
  const std::string marker = "/api/app/about?marker=" + uniqueName("m").substr(2);
  auto c = connect();
  c.Get(marker);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto lines = logLines();
    for (size_t i = start_; i < lines.size(); ++i) {
      if (lines[i] == "GET " + marker) {
        return {lines.begin() + static_cast<std::ptrdiff_t>(start_),
                lines.begin() + static_cast<std::ptrdiff_t>(i)};
      }
    }
    // Checked after the search, so the log is read at least once before giving up.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the marker request never showed in " << server().log;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace cartly::realmealie
