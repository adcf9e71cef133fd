#include "lists/records.h"

#include <fmt/format.h>

#include <utility>

namespace cartly {

List newList(std::string name) {
  List list;
  list.Name = std::move(name);
  list.ID = -1;
  return list;
}

std::string formatList(const List& list) {
  std::string out = "{" + list.Name + " " + list.Group + " [";
  for (size_t i = 0; i < list.Items.size(); ++i) {
    const Item& it = list.Items[i];
    if (i > 0) out += ' ';
    out += fmt::format("{{{} {} {} {}}}", it.Title, it.Text, it.Quantity, it.Checked);
  }
  out += "] " + std::to_string(list.ID) + "}";
  return out;
}

}  // namespace cartly
