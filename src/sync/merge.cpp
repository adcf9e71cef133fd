#include "sync/merge.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace cartly {

List merge(const List& local, const List& original, const List& upstream) {
  std::unordered_set<std::string_view> kept;
  for (const auto& item : local.items) kept.insert(item.text);
  std::unordered_set<std::string_view> removed;
  for (const auto& item : original.items) {
    if (!kept.contains(item.text)) removed.insert(item.text);
  }

  std::vector<Item> upstreamItems = upstream.items;
  std::vector<Item> result;
  for (const auto& x : local.items) {
    auto o = std::find_if(original.items.begin(), original.items.end(),
                          [&](const Item& it) { return it.text == x.text; });
    if (o == original.items.end()) {
      result.push_back(x);
    } else if (o->checked != x.checked) {
      for (auto& u : upstreamItems) {
        if (u.text == x.text) u.checked = x.checked;
      }
    }
  }
  for (auto& u : upstreamItems) {
    if (!removed.contains(u.text)) result.push_back(std::move(u));
  }

  List merged = upstream;
  merged.items = std::move(result);
  // The result is a list the program built: it writes [] when empty.
  merged.nullItems = false;
  return merged;
}

}  // namespace cartly
