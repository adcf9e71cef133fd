/*
 * Reads members of a JSON object leniently and checks them strictly, as separate steps. The
 * readers turn an absent or wrongly typed member into an empty, fallback or false value and so
 * report nothing; memberFault finds the wrong kind by testing the object against a table, and
 * words it through shownJson and wrongKind. No call changes state that another one sees.
 */
#include "net/wire_values.h"

#include <cctype>

#include <fmt/format.h>

#include "sync/client.h"

namespace cartly::wire {

using nlohmann::json;

std::string textOf(const json& j, std::string_view key) {
  // find gives end() for a value that isn't an object too, so such a value reads as having no
  // members.
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

double numberOf(const json& j, std::string_view key, double fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

bool boolOf(const json& j, std::string_view key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

const std::string& unstamped() {
  static const std::string kUnstamped = "-";
  return kUnstamped;
}

std::string stampOf(const json& item) {
  std::string stamp = textOf(item, "updatedAt");
  if (stamp.empty()) stamp = textOf(item, "updateAt");
  // Never empty: updateFor takes an empty stamp for details that didn't come from the server, and
  // would then pass over edits to the quantity, unit or position.
  return stamp.empty() ? unstamped() : stamp;
}

Result<json> parseJson(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return fail(Error(fmt::format("the answer is not JSON: {}", e.what())));
  }
}

std::string shownText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  constexpr size_t kShown = 40;
  if (text.size() <= kShown) return std::string(text);
  // 37 bytes and the three dots make 40 again, the most that is shown.
  return std::string(text.substr(0, kShown - 3)) + "...";
}

std::string shownJson(const json& value) {
  if (value.is_object()) return "an object";
  if (value.is_array()) return "an array";
  return shownText(value.dump());
}

namespace {

std::string_view wantName(Want want) {
  switch (want) {
    case Want::kText:
      return "a text";
    case Want::kNumber:
      return "a number";
    case Want::kBool:
      return "true or false";
  }
  return "";
}

bool holds(const json& value, Want want) {
  if (value.is_null()) return true;
  switch (want) {
    case Want::kText:
      return value.is_string();
    case Want::kNumber:
      return value.is_number();
    case Want::kBool:
      return value.is_boolean();
  }
  return false;
}

}  // namespace

std::string wrongKind(std::string_view key, const std::string& shown, Want want) {
  return fmt::format("\"{}\" is {}, not {}", key, shown, wantName(want));
}

std::optional<Want> wantOf(MemberKinds members, std::string_view key) {
  for (const auto& [name, want] : members) {
    if (name == key) return want;
  }
  return std::nullopt;
}

std::optional<std::string> memberFault(const json& object, MemberKinds members) {
  // The table's order decides which fault is told, not the object's: a kNumber member "quantity"
  // holding the text "2" gives `"quantity" is "2", not a number`.
  for (const auto& [key, want] : members) {
    auto it = object.find(key);
    if (it != object.end() && !holds(*it, want)) return wrongKind(key, shownJson(*it), want);
  }
  return std::nullopt;
}

Error unreadableList(std::string reason) {
  return Error(std::move(reason), std::make_shared<UnreadableList>());
}

}  // namespace cartly::wire
