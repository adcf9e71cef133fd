// Identity on current Mealie servers: UUIDs, and the engine's list ID each
// list's UUID gives. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace cartly {

// The largest list ID derived from a UUID: IDs pass through doubles in the
// databases, which hold every integer up to 2^53 exactly.
inline constexpr int64_t kMaxDerivedId = (int64_t{1} << 53) - 1;

// Whether `id` is a UUID in its text form (32 hex digits, dashes allowed
// between them). Only such ids are ever put into a URL.
bool isUuid(std::string_view id);

// The engine ID of the list with UUID `uuid`: in [1, kMaxDerivedId], the same
// on every machine, ignoring case and dashes.
int64_t listIdFromUuid(std::string_view uuid);

}  // namespace cartly
