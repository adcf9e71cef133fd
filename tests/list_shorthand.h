// A shorthand for lists in the window's and the session's tests: item texts,
// a ticked item written with a leading '+'.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lists/lists.h"

namespace cartly::testing {

// A list with the given item texts, ticks after a '+' prefix.
inline List makeList(const std::string& name, std::initializer_list<const char*> items,
                     int64_t id = -1) {
  List list = newList(name);
  list.id = id;
  for (std::string text : items) {
    bool checked = !text.empty() && text[0] == '+';
    if (checked) text.erase(0, 1);
    list.items.push_back(Item{.title = "", .text = text, .quantity = 1, .checked = checked});
  }
  return list;
}

// The item texts of `list` in order, ticked ones with a leading '+'.
inline std::vector<std::string> texts(const List& list) {
  std::vector<std::string> out;
  for (const auto& item : list.items) out.push_back((item.checked ? "+" : "") + item.text);
  return out;
}

}  // namespace cartly::testing
