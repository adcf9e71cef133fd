// A shorthand for items and lists in tests: "Eggs" is an open item, "+Eggs" a
// ticked one, and "Eggs*3" one with quantity 3 (1 where none is given).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/lists.h"

namespace cartly::testing {

// The item `shorthand` writes, with an empty title.
Item item(std::string_view shorthand);

// A list as the program makes it (empty group; ID -1 unless given) holding
// the items `shorthands` write, in that order.
List makeList(std::string name, const std::vector<std::string>& shorthands, int64_t id = -1);

// The shorthand of an item's tick and text: "+Eggs" for a ticked Eggs. The
// title and the quantity are left out.
std::string shorthand(const Item& item);

// The shorthands of the list's items, in order.
std::vector<std::string> texts(const List& list);

// The one list named `name` among `lists` (keyed by listKey, as Store::lists
// gives them); none when there is none or more than one.
std::optional<List> named(const std::map<std::string, List>& lists, const std::string& name);

}  // namespace cartly::testing
