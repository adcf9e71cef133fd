#include "lists/records.h"

#include <fmt/format.h>

#include <utility>

namespace cartly {

List newList(std::string name) {
  List list;
  list.name = std::move(name);
  list.id = -1;
  return list;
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
