// The records every module passes around: a shopping list and its items, and
// their one-line text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cartly {

struct Item {
  std::string title;
  std::string text;
  int64_t quantity = 0;
  bool checked = false;

  bool operator==(const Item&) const = default;
};

struct List {
  std::string name;
  std::string group;
  std::vector<Item> items;
  // -1 (any negative value) marks a list the server has not seen yet.
  int64_t id = 0;
  // True only for a list read from JSON whose "items" was null or missing:
  // while it holds no items, it writes "items" as null. Lists the program
  // builds itself leave it false and write [] when empty.
  bool nullItems = false;

  bool operator==(const List&) const = default;
};

// A list made by the program: the given name, empty group, an empty (not
// null) item sequence and ID -1.
List newList(std::string name);

// "{Name Group [{Title Text Quantity Checked} ...] ID}": the fields in order,
// texts unquoted (the dump's line of a list).
std::string formatList(const List& list);

}  // namespace cartly
