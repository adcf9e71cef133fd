#include "sync/merge.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace cartly {

List merge(const List& local, const List& original, const List& upstream) {
  std::unordered_set<std::string_view> kept;
  for (const auto& item : local.Items) kept.insert(item.Text);
  std::unordered_set<std::string_view> removed;
  for (const auto& item : original.Items) {
    if (!kept.contains(item.Text)) removed.insert(item.Text);
  }

  std::vector<Item> upstreamItems = upstream.Items;
  std::vector<Item> result;
  for (const auto& x : local.Items) {
    auto o = std::find_if(original.Items.begin(), original.Items.end(),
                          [&](const Item& it) { return it.Text == x.Text; });
    if (o == original.Items.end()) {
      result.push_back(x);
    } else if (o->Checked != x.Checked) {
      for (auto& u : upstreamItems) {
        if (u.Text == x.Text) u.Checked = x.Checked;
      }
    }
  }
  for (auto& u : upstreamItems) {
    if (!removed.contains(u.Text)) result.push_back(std::move(u));
  }

  List merged = upstream;
  merged.Items = std::move(result);
  // The result is a list the program built: it writes [] when empty.
  merged.NullItems = false;
  return merged;
}

}  // namespace cartly
