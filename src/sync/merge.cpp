#include "sync/merge.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace cartly {
namespace {

bool hasDetails(const List& list) {
  return std::any_of(list.items.begin(), list.items.end(),
                     [](const Item& item) { return item.details.has_value(); });
}

// Lists of a 0.5 server: items are matched by their text.
std::vector<Item> mergeByText(const List& local, const List& original, const List& upstream,
                              bool mayHaveLanded) {
  std::unordered_set<std::string_view> kept;
  for (const auto& item : local.items) kept.insert(item.text);
  std::unordered_set<std::string_view> removed;
  for (const auto& item : original.items) {
    if (!kept.contains(item.text)) removed.insert(item.text);
  }

  // Upstream's items not in the original, by text: where the change may
  // have landed, each stands for one of the user's additions.
  std::unordered_multiset<std::string_view> landed;
  if (mayHaveLanded) {
    std::unordered_set<std::string_view> before;
    for (const auto& item : original.items) before.insert(item.text);
    for (const auto& item : upstream.items) {
      if (!before.contains(item.text)) landed.insert(item.text);
    }
  }

  std::vector<Item> upstreamItems = upstream.items;
  std::vector<Item> result;
  for (const auto& x : local.items) {
    auto o = std::find_if(original.items.begin(), original.items.end(),
                          [&](const Item& it) { return it.text == x.text; });
    if (o == original.items.end()) {
      if (auto there = landed.find(x.text); there != landed.end()) {
        landed.erase(there);
        continue;
      }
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
  return result;
}

// Finds the counterpart of an item in one of the three lists: by id where
// both have one, otherwise by text (an item stored before its list was first
// read from a current server has no id, and one the user added then may have
// been given one since). Each item is found at most once.
class Matcher {
 public:
  explicit Matcher(const std::vector<Item>& items) : items_(items), used_(items.size(), false) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (const auto& id = idOf(items[i]); !id.empty()) byId_.emplace(id, i);
      byText_.emplace(items[i].text, i);
    }
  }

  // The index of `item`'s counterpart, or npos; marks it found.
  size_t take(const Item& item) {
    const std::string& id = idOf(item);
    if (!id.empty()) {
      if (auto it = byId_.find(id); it != byId_.end() && !used_[it->second]) {
        used_[it->second] = true;
        return it->second;
      }
    }
    auto [first, last] = byText_.equal_range(item.text);
    for (auto it = first; it != last; ++it) {
      // Two ids that differ are two items, whatever their texts.
      if (used_[it->second] || (!id.empty() && !idOf(items_[it->second]).empty())) continue;
      used_[it->second] = true;
      return it->second;
    }
    return npos;
  }
  // The index of the item with id `id`, or npos; marks it found.
  size_t takeId(const std::string& id) {
    if (auto it = byId_.find(id); it != byId_.end() && !used_[it->second]) {
      used_[it->second] = true;
      return it->second;
    }
    return npos;
  }
  bool taken(size_t i) const { return used_[i]; }

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  static const std::string& idOf(const Item& item) {
    static const std::string kNone;
    return item.details ? item.details->id : kNone;
  }

  const std::vector<Item>& items_;
  std::vector<bool> used_;
  std::unordered_map<std::string_view, size_t> byId_;
  std::unordered_multimap<std::string_view, size_t> byText_;
};

// Field by field: what the user changed (`mine` against `base`) over
// `theirs`. Without a base, every field of `mine` but its structure counts as
// changed.
Item mergeFields(const Item& mine, const Item* base, const Item& theirs) {
  Item out = theirs;
  auto pick = [&](auto Item::*field) {
    if (!base || mine.*field != base->*field) out.*field = mine.*field;
  };
  pick(&Item::title);
  pick(&Item::text);
  pick(&Item::quantity);
  pick(&Item::checked);
  if (!mine.details) return out;
  if (!out.details) {
    out.details = mine.details;
    return out;
  }
  // The structure can only have been edited where the base had one: an
  // item given its id since it was stored has nothing of its own to carry.
  if (!base || !base->details) return out;
  const ItemDetails& b = *base->details;
  ItemDetails& d = *out.details;
  auto pickDetail = [&](auto ItemDetails::*field) {
    if ((*mine.details).*field != b.*field) d.*field = (*mine.details).*field;
  };
  pickDetail(&ItemDetails::quantity);
  pickDetail(&ItemDetails::note);
  pickDetail(&ItemDetails::unitId);
  pickDetail(&ItemDetails::foodId);
  pickDetail(&ItemDetails::labelId);
  pickDetail(&ItemDetails::position);
  return out;
}

// Lists of a current server: items are matched by id.
std::vector<Item> mergeByIdentity(const List& local, const List& original, const List& upstream) {
  Matcher inLocal(local.items);
  Matcher inUpstream(upstream.items);
  // For each upstream item, the original it descends from and the local
  // item that descends from that original.
  std::vector<size_t> originalOfUpstream(upstream.items.size(), Matcher::npos);
  std::vector<size_t> localOfOriginal(original.items.size(), Matcher::npos);
  for (size_t o = 0; o < original.items.size(); ++o) {
    localOfOriginal[o] = inLocal.take(original.items[o]);
    if (size_t u = inUpstream.take(original.items[o]); u != Matcher::npos) {
      originalOfUpstream[u] = o;
    }
  }

  std::vector<Item> result;
  result.reserve(upstream.items.size() + local.items.size());
  for (size_t u = 0; u < upstream.items.size(); ++u) {
    const Item& theirs = upstream.items[u];
    if (size_t o = originalOfUpstream[u]; o != Matcher::npos) {
      size_t l = localOfOriginal[o];
      if (l == Matcher::npos) continue;  // the user removed it
      result.push_back(mergeFields(local.items[l], &original.items[o], theirs));
      continue;
    }
    // New on the server since the original: another user's item, or the
    // user's own, created by a synchronisation that was cut short before it
    // could note that it had.
    if (theirs.details && !theirs.details->id.empty()) {
      if (size_t l = inLocal.takeId(theirs.details->id); l != Matcher::npos) {
        result.push_back(mergeFields(local.items[l], nullptr, theirs));
        continue;
      }
    }
    result.push_back(theirs);
  }
  // The user's additions, in the user's order.
  for (size_t l = 0; l < local.items.size(); ++l) {
    if (!inLocal.taken(l)) result.push_back(local.items[l]);
  }
  return result;
}

}  // namespace

List merge(const List& local, const List& original, const List& upstream, bool mayHaveLanded) {
  List merged = upstream;
  if (hasDetails(local) || hasDetails(original) || hasDetails(upstream)) {
    merged.items = mergeByIdentity(local, original, upstream);
  } else {
    merged.items = mergeByText(local, original, upstream, mayHaveLanded);
  }
  // The result is a list the program built: it writes [] when empty.
  merged.nullItems = false;
  return merged;
}

}  // namespace cartly
