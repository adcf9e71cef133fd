// The writes of a current Mealie server's shopping data and the JSON it
// answers with, after Mealie's own rules (see fake_mealie.h for the traps).
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "testing/fake_mealie_impl.h"

namespace cartly::fake {
namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Whether two stored items have the same row in Mealie's database: their
// recipe references live apart, and the timestamps are the row's own.
bool sameRow(Json a, Json b) {
  // Both parameters are copies, so erasing keys here leaves the caller's items as they are.
  for (Json* j : {&a, &b}) {
    for (const char* key : {"updatedAt", "createdAt", "seq", "recipeReferences"}) j->erase(key);
  }
  return a == b;
}

}  // namespace

// Seeds one item directly, without the merging createItems does. An unknown list or an item that
// checkItem refuses throws std::invalid_argument, before anything is stored.
std::string ModernStore::addItem(const std::string& listId, Json item) {
  if (!hasList(listId)) throw std::invalid_argument("no list " + listId);
  item["shoppingListId"] = listId;
  if (auto err = checkItem(item, Json::array(), false))
    throw std::invalid_argument(err->detail.dump());
  std::string at = now();
  std::string id =
      item.contains("id") && item["id"].is_string() ? item["id"].get<std::string>() : newUuid();
  Json stored = normalise(item, id, at, at);
  // Without a position the item goes behind the last one of its list: positions 0, 1 and 4 give 5,
  // an empty list gives 0.
  if (!item.contains("position")) {
    int64_t next = 0;
    for (const Json& other : itemsOf(listId))
      next = std::max(next, other["position"].get<int64_t>() + 1);
    stored["position"] = next;
  }
  // The label comes from the food that foodId names, whereas createItems goes by the item's
  // display text through matchingLabel.
  if (stored["labelId"].is_null()) {
    if (const Json* food = find(foods_, stored["foodId"])) stored["labelId"] = (*food)["labelId"];
  }
  items_[id] = withRefIds(std::move(stored));
  touchList(listId, at);
  return id;
}

// Lays the patch over the stored fields key by key; a nested value such as recipeReferences is
// replaced whole. The checks come before the write, so a refused patch leaves the item as it was.
void ModernStore::patchItem(const std::string& itemId, const Json& patch) {
  auto it = items_.find(itemId);
  if (it == items_.end()) throw std::invalid_argument("no item " + itemId);
  Json fields = it->second;
  fields.update(patch);
  if (auto err = checkItem(fields, Json::array(), true))
    throw std::invalid_argument(err->detail.dump());
  if (!hasList(str(fields["shoppingListId"])))
    throw std::invalid_argument("no list " + str(fields["shoppingListId"]));
  std::string at = now();
  // Read before the item is overwritten, as the patch may move it to another list; both the old
  // and the new list are then touched.
  std::string oldList = str(it->second["shoppingListId"]);
  Json stored = normalise(fields, itemId, str(it->second["createdAt"]), at);
  // The item keeps the seq it was stored with, just as it keeps its createdAt.
  stored["seq"] = it->second["seq"];
  it->second = withRefIds(std::move(stored));
  touchList(oldList, at);
  touchList(str(it->second["shoppingListId"]), at);
}

// Sends the ingredients through createItems, so they merge with equal items as a client's would,
// then counts the recipe on the list itself. A recipe is known by its exact name across all lists:
// adding it twice to one list reuses its id and takes the list's recipeQuantity from 1 to 2.
std::string ModernStore::addRecipe(const std::string& listId, const std::string& name,
                                   const std::vector<Json>& ingredients) {
  if (!hasList(listId)) throw std::invalid_argument("no list " + listId);
  auto known = std::find_if(recipes_.begin(), recipes_.end(),
                            [&](const auto& kv) { return kv.second["name"] == name; });
  std::string recipeId;
  if (known != recipes_.end()) {
    recipeId = known->first;
  } else {
    recipeId = newUuid();
    std::string at = now(), slug;
    // "Apple Pie" becomes "apple-pie".
    for (char c : name) slug += c == ' ' ? '-' : static_cast<char>(std::tolower(c));
    recipes_[recipeId] = {{"id", recipeId},      {"userId", userId_},   {"groupId", groupId_},
                          {"name", name},        {"slug", slug},        {"image", nullptr},
                          {"description", ""},   {"recipeCategory", Json::array()},
                          {"tags", Json::array()}, {"tools", Json::array()},
                          {"rating", nullptr},   {"createdAt", at},     {stampKey(), at}};
    if (api_ != MealieApi::kV1) recipes_[recipeId]["householdId"] = householdId_;
  }
  std::vector<Json> requests;
  for (const Json& ingredient : ingredients) {
    Json r = ingredient;
    r["shoppingListId"] = listId;
    // Each ingredient gets a single reference to the recipe, replacing any it came with. An
    // ingredient without a quantity counts as 0 in it.
    r["recipeReferences"] = Json::array({{{"recipeId", recipeId},
                                          {"recipeQuantity", r.value("quantity", 0.0)},
                                          {"recipeScale", 1.0},
                                          {"recipeNote", r.value("note", "")}}});
    requests.push_back(std::move(r));
  }
  createItems(std::move(requests));
  Json& refs = lists_.at(listId)["recipeReferences"];
  if (!refs.is_array()) refs = Json::array();
  auto ref = std::find_if(refs.begin(), refs.end(),
                          [&](const Json& r) { return r["recipeId"] == recipeId; });
  if (ref != refs.end()) {
    (*ref)["recipeQuantity"] = (*ref)["recipeQuantity"].get<double>() + 1;
  } else {
    refs.push_back({{"id", newUuid()},
                    {"shoppingListId", listId},
                    {"recipeId", recipeId},
                    {"recipeQuantity", 1.0}});
  }
  // With no ingredients createItems touches no list, so the list is touched here for the new
  // reference.
  touchList(listId, now());
  return recipeId;
}

// Deletes the list's items along with it. Fields set by overrideFields for the list or its items
// stay until reset and would apply again to the same id.
void ModernStore::removeList(const std::string& listId) {
  std::erase_if(items_, [&](const auto& kv) { return kv.second["shoppingListId"] == listId; });
  lists_.erase(listId);
  std::erase(listOrder_, listId);
}

// Lists have to go together with labels and recipes, because summaryOut looks both up with at(),
// which throws for a missing id. The user, group and household ids and the API version are not
// cleared here.
void ModernStore::reset() {
  labels_.clear();
  recipes_.clear();
  units_.clear();
  foods_.clear();
  lists_.clear();
  listOrder_.clear();
  items_.clear();
  overrides_.clear();
}

// The fields are kept apart from the stored data and laid over it only in itemOut and summaryOut,
// so merging and the other write rules don't see them. Repeated calls for one id add up, the later
// value winning for the same key. The id need not exist yet.
void ModernStore::overrideFields(const std::string& id, const Json& fields) {
  overrides_[id].update(fields);
}

// The list must exist, or at() throws; listsRoute checks that first. This is a replacement, not a
// patch: a body without a name leaves null, and one without extras an empty object.
void ModernStore::replaceList(const std::string& id, const Json& body) {
  Json& list = lists_.at(id);
  list["name"] = body.contains("name") ? body["name"] : Json();
  list["extras"] =
      body.contains("extras") && body["extras"].is_object() ? body["extras"] : Json::object();
  // Mealie writes the body's timestamps too: createdAt, and in v1 updateAt
  // (a PUT without them leaves null); v2 stamps updatedAt itself.
  list["createdAt"] = body.contains("createdAt") ? body["createdAt"] : Json();
  // The store uses the key updatedAt for each version; v1's updateAt is translated here on the way
  // in and by summaryOut on the way out.
  if (api_ == MealieApi::kV1) {
    list["updatedAt"] = body.contains("updateAt") ? body["updateAt"] : Json();
  } else {
    list["updatedAt"] = now();
  }
  // The items sent are only checked: a list of any items leaves the stored
  // ones as they are, none (or no listItems) deletes them all.
  if (body.value("listItems", Json::array()).empty())
    std::erase_if(items_, [&](const auto& kv) { return kv.second["shoppingListId"] == id; });
}

// Works in two passes: the requests are first folded together among themselves, then each
// remaining one is merged into the first stored item it matches or added as a new one. Changes
// holds the items as stored, after withRefIds.
ModernStore::Changes ModernStore::createItems(std::vector<Json> requests) {
  std::string at = now();
  // Equal items of one request become one first.
  std::vector<Json> pending;
  for (const Json& r : requests) {
    // A requested id is used only if no stored item has it; otherwise the item gets a new one, so
    // a create can't overwrite an item that was there before the request.
    std::string id = r.contains("id") && r["id"].is_string() && !items_.count(r["id"])
                         ? r["id"].get<std::string>()
                         : newUuid();
    Json item = normalise(r, id, at, at);
    auto same = std::find_if(pending.begin(), pending.end(),
                             [&](const Json& p) { return canMerge(item, p); });
    if (same != pending.end()) {
      *same = merge(item, *same, false);
    } else {
      pending.push_back(std::move(item));
    }
  }
  Changes changes;
  for (Json& item : pending) {
    std::string listId = str(item["shoppingListId"]);
    bool merged = false;
    // The list's items are fetched again for each pending item, so one added earlier in this loop
    // can be matched too.
    for (const Json& existing : itemsOf(listId)) {
      if (!canMerge(existing, item)) continue;
      // merge is given true when one side is a stored item and false between two items of the same
      // request.
      Json updated = merge(item, existing, true);
      updated["updatedAt"] = at;
      std::string id = str(existing["id"]);
      items_[id] = withRefIds(std::move(updated));
      changes.updated.push_back(items_[id]);
      merged = true;
      break;
    }
    // A negative quantity that found no item to merge with is dropped: it appears in no part of
    // the answer, yet its list is still touched.
    if (merged || item["quantity"].get<double>() < 0) {
      touchList(listId, at);
      continue;
    }
    // Done only after the search for a match, so canMerge has compared the item with the label it
    // was sent with.
    if (item["labelId"].is_null()) item["labelId"] = matchingLabel(item);
    std::string id = str(item["id"]);
    items_[id] = withRefIds(std::move(item));
    changes.created.push_back(items_[id]);
    touchList(listId, at);
  }
  return changes;
}

// Collects everything first and writes last: requests are folded together, then compared with the
// stored items, and only then are the updates stored and the merged or negative items deleted.
// Each request must carry an id.
ModernStore::Changes ModernStore::updateItems(std::vector<Json> requests) {
  std::string at = now();
  std::vector<std::string> seen, deleted;
  std::vector<Json> consolidated;
  for (const Json& r : requests) {
    std::string id = str(r["id"]);
    // Only the first mention of an item counts; unknown items are skipped.
    if (contains(seen, id)) continue;
    seen.push_back(id);
    auto old = items_.find(id);
    if (old == items_.end()) continue;
    // A full replacement: what the request leaves out returns to its default.
    Json item = normalise(r, id, str(old->second["createdAt"]), at);
    // The replacement keeps the item's createdAt and seq, so an update doesn't make it a newer
    // item.
    item["seq"] = old->second["seq"];
    auto same = std::find_if(consolidated.begin(), consolidated.end(),
                             [&](const Json& c) { return canMerge(item, c); });
    if (same != consolidated.end()) {
      *same = merge(item, *same, false);
      // The item mentioned first takes in the later one, whose id is set aside for deletion at the
      // end.
      deleted.push_back(id);
    } else {
      consolidated.push_back(std::move(item));
    }
  }
  // An update that makes an item equal to another unchecked one merges the
  // two; a negative quantity deletes it.
  std::vector<Json> updates;
  for (Json& item : consolidated) {
    std::string id = str(item["id"]);
    bool merged = false;
    // Nothing has been written yet, so these are the items as they were before the request,
    // including those it is about to change.
    for (const Json& existing : itemsOf(str(item["shoppingListId"]))) {
      std::string otherId = str(existing["id"]);
      // An item already due for deletion is no merge target. Without that check, once A had gone
      // into B, B could go into A in turn.
      if (otherId == id || contains(deleted, otherId) || !canMerge(item, existing)) continue;
      Json updated = merge(item, existing, true);
      updated["updatedAt"] = at;
      updates.push_back(std::move(updated));
      deleted.push_back(id);
      merged = true;
      break;
    }
    if (merged) continue;
    // Reached only when no stored item matched, so a merge takes precedence over the deletion.
    if (item["quantity"].get<double>() < 0) {
      deleted.push_back(id);
      continue;
    }
    updates.push_back(std::move(item));
  }
  Changes changes;
  for (Json& item : updates) {
    std::string id = str(item["id"]);
    // An update that changes nothing keeps the item's updatedAt (its list's
    // moves all the same).
    if (sameRow(item, items_[id])) item["updatedAt"] = items_[id]["updatedAt"];
    // Touches the list the item is in before the write, and the one it is in afterwards, since an
    // update may move it. This first call has to precede the assignment, which replaces the old
    // shoppingListId.
    touchList(str(items_[id]["shoppingListId"]), at);
    items_[id] = withRefIds(std::move(item));
    touchList(str(items_[id]["shoppingListId"]), at);
    changes.updated.push_back(items_[id]);
  }
  // deleteItems touches the lists concerned and returns each item as the store held it, not as the
  // request described it.
  Changes removed = deleteItems(deleted);
  changes.deleted = std::move(removed.deleted);
  return changes;
}

// Unknown ids are skipped, and so is a repeated one, as the first mention has already erased the
// item.
ModernStore::Changes ModernStore::deleteItems(const std::vector<std::string>& ids) {
  std::string at = now();
  Changes changes;
  for (const auto& id : ids) {
    auto it = items_.find(id);
    if (it == items_.end()) continue;
    // The list id is read before the item is moved into the answer.
    touchList(str(it->second["shoppingListId"]), at);
    changes.deleted.push_back(std::move(it->second));
    items_.erase(it);
  }
  return changes;
}

namespace {

// unidecode(s).lower().strip() for ASCII text.
std::string normalised(const std::string& s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr const char* kSpace = " \t\n\r\f\v";
  auto first = out.find_first_not_of(kSpace);
  // Text of nothing but white space ends here; substr would throw on npos.
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(kSpace) - first + 1);
}

// rapidfuzz's fuzz.ratio: 100 * 2 * LCS / (|a| + |b|), on bytes.
double ratio(const std::string& a, const std::string& b) {
  // Avoids dividing zero by zero below.
  if (a.empty() && b.empty()) return 100;
  // After each byte of a, row[j] is the length of the longest common subsequence of a so far and
  // the first j bytes of b. One row is enough because diagonal keeps the previous row's value at j
  // - 1. "tomato" and "tomatoes" share 6 bytes, giving 200 * 6 / 14, about 85.7; "tomato" and
  // "potato" share 4, giving about 66.7.
  std::vector<size_t> row(b.size() + 1, 0);
  for (char ca : a) {
    size_t diagonal = 0;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = ca == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = up;
    }
  }
  return 200.0 * static_cast<double>(row[b.size()]) / static_cast<double>(a.size() + b.size());
}

}  // namespace

// Mealie's label for a new item without one. A body naming only a foodId
// carries no food object, so Mealie looks the item's display up among the
// foods' names and plural names instead: an exact (lower-cased) match, else
// the closest one scoring at least 80 on fuzz.ratio, the newest food first
// on a tie. The label is that food's.
Json ModernStore::matchingLabel(const Json& item) const {
  std::string want = normalised(display(item));
  std::vector<const Json*> foods;
  for (const auto& [id, food] : foods_) foods.push_back(&food);
  // Newest first, so that the strict comparison below leaves a tie with the newer food.
  std::stable_sort(foods.begin(), foods.end(), [](const Json* a, const Json* b) {
    return str((*a)["createdAt"]) > str((*b)["createdAt"]);
  });
  const Json* best = nullptr;
  double bestScore = 80;
  for (const Json* food : foods) {
    for (const char* key : {"name", "pluralName"}) {
      std::string name = normalised(str((*food)[key]));
      // Skips a food without a plural name, which would otherwise equal an item whose display is
      // empty.
      if (name.empty()) continue;
      // An exact match ends the search even if a newer food has already scored close to it, and
      // its label is returned even when null.
      if (name == want) return (*food)["labelId"];
      double score = ratio(want, name);
      // The first candidate may score exactly 80, later ones must beat the best so far: scores of
      // 80, 80 and 90 choose the first food, then the third.
      if (score >= bestScore && (!best || score > bestScore)) {
        best = food;
        bestScore = score;
      }
    }
  }
  return best ? (*best)["labelId"] : Json();
}

// Builds the answer from the ids in the stored item, looking up food, unit and label each time. It
// reads only the item passed in, not items_, so it also works for one just deleted.
Json ModernStore::itemOut(const Json& stored) const {
  Json out = stored;
  out.erase("seq");
  const Json* food = find(foods_, stored["foodId"]);
  const Json* foodLabel = food ? find(labels_, (*food)["labelId"]) : nullptr;
  const Json* label = find(labels_, stored["labelId"]);
  // An item without a label shows its food's.
  if (!label) label = foodLabel;
  // A labelId that names no known label, with no food label to fall back on, is answered as null.
  out["labelId"] = label ? (*label)["id"] : Json();
  out["label"] = label ? *label : Json();
  out["food"] = food ? *food : Json();
  if (food) out["food"]["label"] = foodLabel ? *foodLabel : Json();
  const Json* unit = find(units_, stored["unitId"]);
  out["unit"] = unit ? *unit : Json();
  // Left out for kV3; elsewhere it is true unless isFood is exactly true.
  if (api_ != MealieApi::kV3) out["disableAmount"] = stored["isFood"] != true;
  out["display"] = display(stored);
  // A v1 item carries no group and names its change time "updateAt".
  if (api_ != MealieApi::kV1) {
    out["groupId"] = groupId_;
    out["householdId"] = householdId_;
  } else {
    out["updateAt"] = out["updatedAt"];
    out.erase("updatedAt");
  }
  // Applied last, so an override wins over computed fields too. It has to use the names of the
  // answer, such as updateAt on v1.
  if (auto o = overrides_.find(str(stored["id"])); o != overrides_.end()) out.update(o->second);
  return out;
}

Json ModernStore::summaryOut(const std::string& listId) const {
  Json out = lists_.at(listId);
  if (!out["recipeReferences"].is_array()) out["recipeReferences"] = Json::array();
  // The list stores only recipe and label ids; the full objects are joined in here. An id without
  // its object makes at() throw.
  for (Json& ref : out["recipeReferences"]) ref["recipe"] = recipes_.at(str(ref["recipeId"]));
  for (Json& setting : out["labelSettings"]) setting["label"] = labels_.at(str(setting["labelId"]));
  if (api_ == MealieApi::kV1) {
    out.erase("householdId");
    out["updateAt"] = out["updatedAt"];
    out.erase("updatedAt");
  }
  if (auto o = overrides_.find(listId); o != overrides_.end()) out.update(o->second);
  return out;
}

Json ModernStore::listOut(const std::string& listId) const {
  Json out = summaryOut(listId);
  // Set after summaryOut has applied the overrides, so an override of listItems on the list
  // doesn't show; overrides on the single items do.
  out["listItems"] = Json::array();
  for (const Json& item : itemsOf(listId)) out["listItems"].push_back(itemOut(item));
  return out;
}

Json ModernStore::changesOut(const Changes& changes) const {
  auto all = [&](const std::vector<Json>& items) {
    // Starting from an array makes a kind of change that didn't occur come out as [] rather than
    // null.
    Json out = Json::array();
    for (const Json& item : items) out.push_back(itemOut(item));
    return out;
  };
  return {{"createdItems", all(changes.created)},
          {"updatedItems", all(changes.updated)},
          {"deletedItems", all(changes.deleted)}};
}

}  // namespace cartly::fake
