/*
 * Gives lists their starting state, key, order and printed form, and makes UUIDs. A key joins a
 * name to an identity, and the name can be cut back out of it. The ordering falls back on that key
 * when names and creation stamps tie.
 */
#include "lists/records.h"

#include <fmt/format.h>

#include <random>
#include <utility>

namespace cartly {

List newList(std::string name) {
  List list;
  list.name = std::move(name);
  list.id = -1;
  return list;
}

std::string listKey(const List& list) {
  if (!list.details) return list.name;
  // The marker wins so that the key stays the same once the server's UUID arrives.
  const std::string& identity =
      list.details->marker.empty() ? list.details->uuid : list.details->marker;
  if (identity.empty()) return list.name;
  std::string key;
  key.reserve(list.name.size() + 1 + identity.size());
  key += list.name;
  key += kListKeySeparator;
  key += identity;
  return key;
}

std::string_view listNameOfKey(std::string_view key) {
  // Searches from the end because a name might contain the separator, while an identity never
  // does.
  size_t separator = key.rfind(kListKeySeparator);
  return separator == std::string_view::npos ? key : key.substr(0, separator);
}

bool listShownBefore(const List& a, const List& b) {
  if (a.name != b.name) return a.name < b.name;
  auto made = [](const List& l) -> std::string_view {
    return l.details ? std::string_view(l.details->createdAt) : std::string_view();
  };
  std::string_view madeA = made(a), madeB = made(b);
  if (madeA != madeB) {
    // Just one stamp is empty here, so a goes first exactly when b lacks one.
    if (madeA.empty() || madeB.empty()) return madeB.empty();
    return madeA < madeB;
  }
  return listKey(a) < listKey(b);
}

std::string newUuid() {
  thread_local std::mt19937_64 random{[] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }()};
  uint64_t hi = random(), lo = random();
  // A third group of abcd becomes 4bcd.
  hi = (hi & ~0xf000ULL) | 0x4000ULL;                  // version 4
  // A fourth group of f123 becomes b123.
  lo = (lo & ~(0xc000ULL << 48)) | (0x8000ULL << 48);  // variant 1
  // Zero padding guarantees 32 digits, which the fixed cuts below rely on.
  std::string hex = fmt::format("{:016x}{:016x}", hi, lo);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string formatList(const List& list) {
  std::string out = "{" + list.name + " " + list.group + " [";
  for (size_t i = 0; i < list.items.size(); ++i) {
    const Item& it = list.items[i];
    if (i > 0) out += ' ';
    out += fmt::format("{{{} {} {} {}}}", it.title, it.text, it.quantity, it.checked);
  }
  out += "] " + std::to_string(list.id) + "}";
  return out;
}

}  // namespace cartly
