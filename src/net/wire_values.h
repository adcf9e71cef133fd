// The members of current Mealie's JSON objects as the engine reads them: a
// member's value when it is of the kind wanted, and the reason when it is
// of another kind. Shared by the list, item and catalog forms and the update
// plan; pure functions, for this module's own use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace cartly::wire {

// A member's text, or empty when it is absent, null or not a text.
std::string textOf(const nlohmann::json& j, std::string_view key);
// A member's number, or `fallback` when it is absent or not a number.
double numberOf(const nlohmann::json& j, std::string_view key, double fallback);
// Whether a member is true (absent and anything but a boolean read as false).
bool boolOf(const nlohmann::json& j, std::string_view key);

// The stamp of an item read from the server (ItemDetails::stamp): its
// "updatedAt" ("updateAt" on v1), or unstamped() where it gave none.
const std::string& unstamped();
std::string stampOf(const nlohmann::json& item);

// `body` as a JSON value; fails with why it is not JSON.
Result<nlohmann::json> parseJson(std::string_view body);

// A value of the wrong kind as a reason shows it: its JSON text, cut short;
// objects and arrays by their kind.
std::string shownText(std::string_view text);
std::string shownJson(const nlohmann::json& value);

// The kinds of value a member must hold (or null, which reads as absent).
enum class Want { kText, kNumber, kBool };

// The members of an object that the engine reads, by the kind each must hold.
using MemberKinds = std::span<const std::pair<std::string_view, Want>>;

// `"key" is shown, not <the kind wanted>`.
std::string wrongKind(std::string_view key, const std::string& shown, Want want);
// The kind `members` want for `key`; none for a member the engine doesn't read.
std::optional<Want> wantOf(MemberKinds members, std::string_view key);
// The first of `members` that `object` holds with a value of the wrong kind,
// as wrongKind says it; none when all can be taken.
std::optional<std::string> memberFault(const nlohmann::json& object, MemberKinds members);

// An error for a list the engine can't take, carrying an UnreadableList
// detail (sync/client.h).
Error unreadableList(std::string reason);

}  // namespace cartly::wire
