// The endpoints of current Mealie (v1 and v2) and FakeMealie's calls for
// their data. Requests are answered under FakeMealie's lock, one at a time.
#include <cctype>
#include <cmath>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <stdexcept>

#include "testing/fake_mealie_impl.h"

namespace cartly {
namespace {

using fake::HttpError;
using fake::Json;
using fake::ModernStore;
using fake::str;

struct Answer {
  int status;
  Json body;
};

// One condition of a queryFilter: `field` is one of `values`.
struct Condition {
  std::string field;  // "shoppingListId" or "checked"
  std::vector<std::string> values;
};

// Mealie answers a filter it cannot read with 400 and a text detail (its
// wording depends on the fault; this one is the fake's).
HttpError badFilter(const std::string& filter) {
  return {400, "invalid query filter: " + filter};
}

// Reads the few filters a client of the shopping lists needs:
//   term [AND term]...   term: field = value | field IN [value, ...]
// where field is shoppingListId (or shopping_list_id) or checked, and a value
// is "quoted" or bare. Anything else is refused with a 400: another field
// with Mealie's words for one it does not know (though Mealie knows more of
// them), a malformed filter with the fake's own (Mealie answers some of
// those 200 with nothing).
std::vector<Condition> parseFilter(const std::string& filter) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < filter.size();) {
    char c = filter[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '[' || c == ']' || c == ',' || c == '=') {
      tokens.emplace_back(1, c);
      ++i;
    } else if (c == '"') {
      size_t end = filter.find('"', i + 1);
      if (end == std::string::npos) throw badFilter(filter);
      tokens.push_back(filter.substr(i, end - i + 1));
      i = end + 1;
    } else {
      size_t end = i;
      while (end < filter.size() && !std::isspace(static_cast<unsigned char>(filter[end])) &&
             std::string_view("[],=\"").find(filter[end]) == std::string_view::npos)
        ++end;
      tokens.push_back(filter.substr(i, end - i));
      i = end;
    }
  }
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  auto value = [&](size_t& i) {
    if (i >= tokens.size() || std::string_view("[],=").find(tokens[i]) != std::string_view::npos)
      throw badFilter(filter);
    std::string v = tokens[i++];
    return v.front() == '"' ? v.substr(1, v.size() - 2) : v;
  };
  std::vector<Condition> out;
  size_t i = 0;
  while (true) {
    if (i + 1 >= tokens.size()) throw badFilter(filter);
    Condition cond;
    cond.field = tokens[i] == "shopping_list_id" ? "shoppingListId" : tokens[i];
    if (cond.field != "shoppingListId" && cond.field != "checked")
      throw HttpError{
          400, "invalid attribute string: '" + cond.field + "' does not exist on this schema"};
    ++i;
    if (tokens[i] == "=") {
      ++i;
      cond.values.push_back(value(i));
    } else if (upper(tokens[i]) == "IN" && i + 1 < tokens.size() && tokens[i + 1] == "[") {
      i += 2;
      while (true) {
        cond.values.push_back(value(i));
        if (i < tokens.size() && tokens[i] == ",") {
          ++i;
        } else if (i < tokens.size() && tokens[i] == "]") {
          ++i;
          break;
        } else {
          throw badFilter(filter);
        }
      }
    } else {
      throw badFilter(filter);
    }
    out.push_back(std::move(cond));
    if (i == tokens.size()) return out;
    if (upper(tokens[i]) != "AND") throw badFilter(filter);
    ++i;
  }
}

bool matches(const Json& item, const std::vector<Condition>& filter) {
  for (const auto& cond : filter) {
    std::string v = cond.field == "checked" ? (item["checked"] == true ? "true" : "false")
                                            : str(item["shoppingListId"]);
    if (std::find(cond.values.begin(), cond.values.end(), v) == cond.values.end()) return false;
  }
  return true;
}

// A stamp as a sortable text: "YYYY-MM-DDTHH:MM:SS.ffffff", whatever fraction
// and zone suffix it was written with (every stamp is UTC here).
std::string sortableStamp(const std::string& stamp) {
  constexpr size_t kSeconds = 19;
  std::string out = stamp.substr(0, kSeconds);
  std::string fraction;
  if (stamp.size() > kSeconds && stamp[kSeconds] == '.') {
    for (size_t i = kSeconds + 1;
         i < stamp.size() && std::isdigit(static_cast<unsigned char>(stamp[i])); ++i) {
      fraction.push_back(stamp[i]);
    }
  }
  fraction.resize(6, '0');
  return out + "." + fraction;
}

// The lists' filter: `stamp OP "time"`, OP one of > >= < <=, where stamp is
// the list's last-change time by a name Mealie looks up, in snake case or
// camel case: its column "update_at" on every version, and from v2 on its
// synonym "updated_at" too, which v3 refuses as it takes only the columns its
// models mark filterable. Gives whether `list` passes; anything else is
// refused as Mealie refuses it.
bool listPasses(const Json& list, const std::string& filter, MealieApi api) {
  std::string field, op, value;
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < filter.size() && std::isspace(static_cast<unsigned char>(filter[i]))) ++i;
  };
  skipSpace();
  while (i < filter.size() &&
         (std::isalnum(static_cast<unsigned char>(filter[i])) || filter[i] == '_'))
    field.push_back(filter[i++]);
  skipSpace();
  while (i < filter.size() && (filter[i] == '>' || filter[i] == '<' || filter[i] == '='))
    op.push_back(filter[i++]);
  skipSpace();
  if (i < filter.size() && filter[i] == '"') {
    size_t end = filter.find('"', i + 1);
    if (end == std::string::npos) throw badFilter(filter);
    value = filter.substr(i + 1, end - i - 1);
    i = end + 1;
  }
  skipSpace();
  // Mealie looks the field up in snake case.
  std::string snake;
  for (char c : field) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      snake += '_';
      snake += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      snake += c;
    }
  }
  const bool synonym = snake == "updated_at" && api != MealieApi::kV1;
  if (synonym && api == MealieApi::kV3) {
    // The wording is the fake's own.
    throw HttpError{400, "invalid query string: '" + field + "' is not filterable"};
  }
  if (snake != "update_at" && !synonym) {
    throw HttpError{400, "invalid attribute string: '" + snake + "' does not exist on this schema"};
  }
  if (i != filter.size() || value.size() < 19 ||
      (op != ">" && op != ">=" && op != "<" && op != "<="))
    throw badFilter(filter);
  const std::string at = sortableStamp(str(list["updatedAt"])), than = sortableStamp(value);
  if (op == ">") return at > than;
  if (op == ">=") return at >= than;
  if (op == "<") return at < than;
  return at <= than;
}

int64_t intParam(const httplib::Request& req, const char* name, int64_t fallback) {
  if (!req.has_param(name)) return fallback;
  std::string v = req.get_param_value(name);
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0')
    throw fake::validationError("int_parsing", Json::array({"query", name}),
                                "Input should be a valid integer", v);
  return n;
}

// Python's urllib quote_plus.
std::string quotePlus(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The stored field an ordering key names. Mealie takes the column's own
// (snake case) name here, not the camel case its filters take: v1.12.0 and
// v2.0.0 refuse "createdAt", with or without anything to order.
std::string orderField(const std::string& key) {
  static const std::map<std::string, std::string> kFields = {{"position", "position"},
                                                             {"created_at", "createdAt"},
                                                             {"updated_at", "updatedAt"},
                                                             {"update_at", "updatedAt"},
                                                             {"name", "name"},
                                                             {"note", "note"},
                                                             {"quantity", "quantity"},
                                                             {"checked", "checked"}};
  auto field = kFields.find(key);
  if (field == kFields.end())
    throw HttpError{400, "Invalid order_by statement \"" + key + "\": \"" + key + "\" is invalid"};
  return field->second;
}

// The value of an ordering field of a list or item in its stored form.
Json orderValue(const Json& j, const std::string& field) {
  auto it = j.find(field);
  return it == j.end() ? Json() : *it;
}

// Mealie's page envelope around `all` (stored lists or items, in creation
// order), ordered by orderBy (default createdAt) and orderDirection
// (default desc), ties in creation order (newest first when descending). perPage=-1 is one page of
// everything (per_page then says how many), page=-1 the last page, a page
// below 1 the first. The next and previous links carry every query
// parameter, absent ones as None, on `route`: Mealie points them at the
// lists' path even for items.
Json paginate(const httplib::Request& req, std::vector<Json> all, const std::string& route,
              const std::function<Json(const Json&)>& out) {
  int64_t page = intParam(req, "page", 1);
  int64_t perPage = intParam(req, "perPage", 50);
  std::string orderBy = req.has_param("orderBy") ? req.get_param_value("orderBy") : "";
  std::string direction =
      req.has_param("orderDirection") ? req.get_param_value("orderDirection") : "desc";
  if (direction != "asc" && direction != "desc")
    throw fake::validationError("enum", Json::array({"query", "orderDirection"}),
                                "Input should be 'asc' or 'desc'", direction);
  std::string key = orderBy.empty() ? "created_at" : orderBy;
  std::vector<std::pair<Json, Json>> keyed;
  const std::string field = orderField(key);
  for (auto& j : all) keyed.emplace_back(orderValue(j, field), std::move(j));
  // Descending, ties come newest first, as a backward index scan gives them.
  if (direction == "desc") std::reverse(keyed.begin(), keyed.end());
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return direction == "asc" ? a.first < b.first : b.first < a.first;
  });
  int64_t total = static_cast<int64_t>(keyed.size());
  if (perPage == -1) perPage = total;
  int64_t pages = perPage == 0 ? 0 : (total + perPage - 1) / perPage;
  if (perPage < 0) pages = 0;
  if (page == -1) page = pages;
  page = std::max<int64_t>(page, 1);
  Json result = {{"page", page},         {"per_page", perPage},    {"total", total},
                 {"total_pages", pages}, {"items", Json::array()}, {"next", nullptr},
                 {"previous", nullptr}};
  if (perPage > 0) {
    for (int64_t i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
      result["items"].push_back(out(keyed[static_cast<size_t>(i)].second));
  }
  auto param = [&](const char* name) {
    return req.has_param(name) ? quotePlus(req.get_param_value(name)) : std::string("None");
  };
  auto link = [&](int64_t to) {
    return fmt::format(
        "{}?page={}&perPage={}&orderBy={}&orderByNullPosition={}&orderDirection={}"
        "&queryFilter={}&paginationSeed={}",
        route, to, perPage, param("orderBy"), param("orderByNullPosition"), direction,
        param("queryFilter"), param("paginationSeed"));
  };
  if (page < pages) result["next"] = link(page + 1);
  if (page > 1) result["previous"] = link(page - 1);
  return result;
}

Json parseBody(const httplib::Request& req) {
  try {
    return Json::parse(req.body);
  } catch (const Json::exception& e) {
    throw fake::validationError("json_invalid", Json::array({"body", 0}), "JSON decode error",
                                e.what());
  }
}

void checkUuid(const std::string& id, const char* name) {
  if (!fake::isUuid(id))
    throw fake::validationError("uuid_parsing", Json::array({"path", name}),
                                "Input should be a valid UUID", id);
}

// The items of a create or update body, checked. A create naming an unknown
// list fails as Mealie's does, on the database's foreign key: 500 in plain
// text. An update of an unknown item is skipped whatever its list says.
std::vector<Json> itemsOfBody(const ModernStore& m, Json body, bool needId) {
  if (!body.is_array())
    throw fake::validationError("list_type", Json::array({"body"}), "Input should be a valid list",
                                body);
  std::vector<Json> items;
  for (size_t i = 0; i < body.size(); ++i) {
    if (auto err = ModernStore::checkItem(body[i], Json::array({"body", i}), needId)) throw *err;
    if (!needId && !m.hasList(str(body[i]["shoppingListId"]))) throw fake::serverError();
    items.push_back(std::move(body[i]));
  }
  return items;
}

Answer listsRoute(ModernStore& m, const httplib::Request& req, const std::vector<std::string>& seg,
                  const std::string& route, MealieApi api) {
  const std::string& method = req.method;
  if (seg.size() == 1 && method == "GET") {
    std::vector<Json> all;
    for (const auto& id : m.listIds()) {
      Json list = m.storedList(id);
      if (!req.has_param("queryFilter") ||
          listPasses(list, req.get_param_value("queryFilter"), api))
        all.push_back(std::move(list));
    }
    return {200, paginate(req, std::move(all), route,
                          [&](const Json& list) { return m.summaryOut(str(list["id"])); })};
  }
  if (seg.size() == 1 && method == "POST") {
    Json body = parseBody(req);
    if (!body.is_object())
      throw fake::validationError("model_attributes_type", Json::array({"body"}),
                                  "Input should be a valid dictionary", body);
    // Mealie keeps the extras a list is made with.
    Json extras =
        body.contains("extras") && body["extras"].is_object() ? body["extras"] : Json::object();
    return {201, m.listOut(m.addList(body.contains("name") ? body["name"] : Json(), extras))};
  }
  if (seg.size() != 2) throw HttpError{404, "Not Found"};
  checkUuid(seg[1], "item_id");
  if (method != "GET" && method != "PUT" && method != "DELETE")
    throw HttpError{405, "Method Not Allowed"};
  if (method == "PUT") {
    Json body = parseBody(req);
    std::vector<const char*> required = {"id", "groupId", "userId"};
    if (api != MealieApi::kV1) required.push_back("householdId");
    for (const char* f : required) {
      if (!body.is_object() || !body.contains(f))
        throw fake::validationError("missing", Json::array({"body", f}), "Field required");
    }
    Json items = body.value("listItems", Json::array());
    if (!items.is_array())
      throw fake::validationError("list_type", Json::array({"body", "listItems"}),
                                  "Input should be a valid list", items);
    for (size_t i = 0; i < items.size(); ++i) {
      if (auto err = ModernStore::checkItem(items[i], Json::array({"body", "listItems", i}), true))
        throw *err;
    }
    if (!m.hasList(seg[1])) throw fake::notFoundError();
    if (body["userId"] != m.userId())
      throw HttpError{400, "the list owner must be a member of your household"};
    m.replaceList(seg[1], body);
  }
  if (!m.hasList(seg[1])) {
    if (method == "DELETE")
      throw HttpError{400,
                      {{"message", "An unexpected error occurred"},
                       {"error", true},
                       {"exception", "No row was found when one was required"}}};
    throw fake::notFoundError();
  }
  Json out = m.listOut(seg[1]);
  if (method == "DELETE") m.removeList(seg[1]);
  return {200, out};
}

Answer itemsRoute(ModernStore& m, const httplib::Request& req, const std::vector<std::string>& seg,
                  const std::string& route) {
  const std::string& method = req.method;
  Json success = {{"message", ""}, {"error", false}};
  if (seg.size() == 1) {
    if (method == "GET") {
      std::vector<Condition> filter;
      if (req.has_param("queryFilter")) filter = parseFilter(req.get_param_value("queryFilter"));
      std::vector<Json> all;
      for (const Json& item : m.itemsByCreation()) {
        if (matches(item, filter)) all.push_back(item);
      }
      return {200, paginate(req, std::move(all), route,
                            [&](const Json& item) { return m.itemOut(item); })};
    }
    if (method == "POST")
      return {201,
              m.changesOut(m.createItems(itemsOfBody(m, Json::array({parseBody(req)}), false)))};
    if (method == "PUT")
      return {200, m.changesOut(m.updateItems(itemsOfBody(m, parseBody(req), true)))};
    if (method == "DELETE") {
      std::vector<std::string> ids;
      for (size_t i = 0; i < req.get_param_value_count("ids"); ++i) {
        ids.push_back(req.get_param_value("ids", i));
        if (!fake::isUuid(ids.back()))
          throw fake::validationError("uuid_parsing", Json::array({"query", "ids", i}),
                                      "Input should be a valid UUID", ids.back());
      }
      m.deleteItems(ids);
      return {200, success};
    }
    throw HttpError{405, "Method Not Allowed"};
  }
  if (seg.size() != 2) throw HttpError{404, "Not Found"};
  if (seg[1] == "create-bulk") {
    if (method != "POST") throw HttpError{405, "Method Not Allowed"};
    return {201, m.changesOut(m.createItems(itemsOfBody(m, parseBody(req), false)))};
  }
  checkUuid(seg[1], "item_id");
  if (method == "GET") {
    const Json* item = m.item(seg[1]);
    if (!item) throw fake::notFoundError();
    return {200, m.itemOut(*item)};
  }
  if (method == "PUT") {
    Json body = parseBody(req);
    if (body.is_object()) body["id"] = seg[1];
    return {200, m.changesOut(m.updateItems(itemsOfBody(m, Json::array({body}), true)))};
  }
  if (method == "DELETE") {
    m.deleteItems({seg[1]});
    return {200, success};
  }
  throw HttpError{405, "Method Not Allowed"};
}

}  // namespace

void FakeMealie::Impl::handleAbout(const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(mu);
  if (!aboutVersion) return answerDetail(res, 404, "Not Found");
  // The keys and values of a fresh server: no default group or household
  // slug, no token time, no password-login flag.
  Json about = {{"production", true},
                {"version", *aboutVersion},
                {"demoStatus", false},
                {"allowSignup", false},
                {"defaultGroupSlug", nullptr}};
  if (api != MealieApi::kV1) about["defaultHouseholdSlug"] = nullptr;
  about.update({{"enableOidc", false},
                {"oidcRedirect", false},
                {"oidcProviderName", "OAuth"},
                {"enableOpenai", false},
                {"enableOpenaiImageServices", false}});
  answerJson(res, 200, about);
}

void FakeMealie::Impl::handleShopping(const httplib::Request& req, httplib::Response& res,
                                      const std::string& base) {
  // A v1 server has no household paths, a v2 server no group ones.
  if (base != (api == MealieApi::kV1 ? "groups" : "households"))
    return answerDetail(res, 404, "Not Found");
  if (!authorised(req)) return answerDetail(res, 401, "Could not validate credentials");
  std::vector<std::string> seg;
  std::string rest = req.matches[2];
  for (size_t start = 1; start <= rest.size();) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    seg.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  std::string route = "/" + base + "/shopping/lists";
  std::lock_guard lock(mu);
  try {
    Answer a;
    if (!seg.empty() && seg[0] == "lists") {
      a = listsRoute(modern, req, seg, route, api);
    } else if (!seg.empty() && seg[0] == "items") {
      a = itemsRoute(modern, req, seg, route);
    } else {
      throw HttpError{404, "Not Found"};
    }
    answerJson(res, a.status, a.body);
  } catch (const HttpError& e) {
    if (e.status == 500) {
      res.status = 500;
      res.set_content("Internal Server Error", "text/plain; charset=utf-8");
    } else {
      answerJson(res, e.status, {{"detail", e.detail}});
    }
  }
}

void FakeMealie::Impl::handleCatalog(const httplib::Request& req, httplib::Response& res,
                                     const std::string& kind) {
  if (!authorised(req)) return answerDetail(res, 401, "Could not validate credentials");
  std::lock_guard lock(mu);
  try {
    Json page = paginate(req, modern.catalogOut(kind), "/" + kind, [](const Json& j) { return j; });
    answerJson(res, 200, page);
  } catch (const HttpError& e) {
    answerJson(res, e.status, {{"detail", e.detail}});
  }
}

void FakeMealie::setAboutVersion(std::optional<std::string> version) {
  std::lock_guard lock(impl_->mu);
  impl_->aboutVersion = std::move(version);
}

std::string FakeMealie::addLabel(const std::string& name, const std::string& color) {
  std::lock_guard lock(impl_->mu);
  return impl_->modern.addLabel(name, color);
}

std::string FakeMealie::addUnit(const std::string& name, const std::string& pluralName,
                                const std::string& abbreviation) {
  std::lock_guard lock(impl_->mu);
  fake::Json fields = {{"name", name}, {"abbreviation", abbreviation}};
  if (!pluralName.empty()) fields["pluralName"] = pluralName;
  return impl_->modern.addUnit(fields);
}

std::string FakeMealie::addUnitWith(const nlohmann::json& fields) {
  std::lock_guard lock(impl_->mu);
  return impl_->modern.addUnit(fields);
}

std::string FakeMealie::addFood(const std::string& name, const std::string& pluralName,
                                std::optional<std::string> labelId) {
  std::lock_guard lock(impl_->mu);
  return impl_->modern.addFood(name, pluralName, std::move(labelId));
}

std::string FakeMealie::addModernList(const std::string& name) {
  std::lock_guard lock(impl_->mu);
  return impl_->modern.addList(name);
}

std::string FakeMealie::addModernItem(const std::string& listId, nlohmann::json item) {
  std::lock_guard lock(impl_->mu);
  return impl_->modern.addItem(listId, std::move(item));
}

std::string FakeMealie::addRecipeToList(const std::string& listId, const std::string& recipeName,
                                        const std::vector<nlohmann::json>& ingredients) {
  std::lock_guard lock(impl_->mu);
  return impl_->modern.addRecipe(listId, recipeName, ingredients);
}

std::optional<nlohmann::json> FakeMealie::modernList(const std::string& listId) const {
  std::lock_guard lock(impl_->mu);
  if (!impl_->modern.hasList(listId)) return std::nullopt;
  return impl_->modern.listOut(listId);
}

std::vector<nlohmann::json> FakeMealie::modernLists() const {
  std::lock_guard lock(impl_->mu);
  std::vector<nlohmann::json> out;
  for (const auto& id : impl_->modern.listIds()) out.push_back(impl_->modern.listOut(id));
  return out;
}

void FakeMealie::removeModernList(const std::string& listId) {
  std::lock_guard lock(impl_->mu);
  impl_->modern.removeList(listId);
}

void FakeMealie::removeModernItem(const std::string& itemId) {
  std::lock_guard lock(impl_->mu);
  (void)impl_->modern.deleteItems({itemId});
}

void FakeMealie::patchModernItem(const std::string& itemId, const nlohmann::json& patch) {
  std::lock_guard lock(impl_->mu);
  impl_->modern.patchItem(itemId, patch);
}

void FakeMealie::overrideModernFields(const std::string& id, const nlohmann::json& fields) {
  std::lock_guard lock(impl_->mu);
  impl_->modern.overrideFields(id, fields);
}

void FakeMealie::resetModern() {
  std::lock_guard lock(impl_->mu);
  impl_->modern.reset();
}

}  // namespace cartly
