/*
 * Turns shorthand strings into items and lists for tests, and items back into strings to compare.
 * makeList() builds through item(), texts() through shorthand(), which drops the quantity, so the
 * round trip is not exact.
 */
#include "testing/list_shorthand.h"

#include <charconv>

namespace cartly::testing {

Item item(std::string_view shorthand) {
  Item it{.title = "", .text = "", .quantity = 1, .checked = false};
  if (shorthand.starts_with('+')) {
    it.checked = true;
    shorthand.remove_prefix(1);
  }
  if (auto star = shorthand.find('*'); star != std::string_view::npos) {
    std::string_view count = shorthand.substr(star + 1);
    // On no digits or overflow from_chars leaves quantity at 1. "+Eggs*3" gives a ticked "Eggs"
    // with quantity 3; "Eggs*" gives quantity 1.
    std::from_chars(count.data(), count.data() + count.size(), it.quantity);
    shorthand = shorthand.substr(0, star);
  }
  it.text = std::string(shorthand);
  return it;
}

List makeList(std::string name, const std::vector<std::string>& shorthands, int64_t id) {
  List list = newList(std::move(name));
  list.id = id;
  for (const std::string& s : shorthands) list.items.push_back(item(s));
  return list;
}

std::string shorthand(const Item& item) {
  return (item.checked ? "+" : "") + item.text;
}

std::vector<std::string> texts(const List& list) {
  std::vector<std::string> out;
  for (const Item& it : list.items) out.push_back(shorthand(it));
  return out;
}

std::optional<List> named(const std::map<std::string, List>& lists, const std::string& name) {
  std::optional<List> found;
  for (const auto& [key, list] : lists) {
    if (list.name != name) continue;
    // A second match makes the name ambiguous, so neither list is returned.
    if (found) return std::nullopt;
    found = list;
  }
  return found;
}

}  // namespace cartly::testing
