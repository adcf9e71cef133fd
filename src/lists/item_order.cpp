#include "lists/item_order.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"
#include "lists/upper.h"
#include "lists/utf8.h"

namespace cartly {
namespace {

// ---------------------------------------------------------------------------
// The sort key

// The characters a sort key drops: the digits, '-', '(', ')', '/' and the
// vulgar fractions.
constexpr std::u32string_view kDropped =
    U"0123456789-()/\u00BD\u2153\u00BC\u2155\u2159\u2150\u215B\u2151\u2154\u2156\u00BE\u2157\u2158";

bool dropped(char32_t r) {
  return kDropped.find(r) != std::u32string_view::npos;
}

std::vector<std::string> buildUnitWords() {
  constexpr std::string_view units =
      "tsp\nteaspoon\nteaspoons\ntbsp\ntablespoon\ntablespoons\nfloz\nfluid ounce\nfluid "
      "ounces\noz\nounce\nounces\nc\ncup\ncups\npt\npint\npints\nqt\nquart\nquarts\ngal\ngallon\n"
      "gallons\nlb\npound\npounds\ng\ngram\ngrams\npinch\npinches\nmL\nL\nfresh\ncan\n";
  auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  std::vector<std::string> words;
  size_t i = 0;
  while (i < units.size()) {
    while (i < units.size() && isSpace(units[i])) ++i;
    size_t start = i;
    while (i < units.size() && !isSpace(units[i])) ++i;
    if (i == start) break;
    std::string word;
    for (char c : units.substr(start, i - start)) utf8::appendRune(word, toUpper(char32_t(c)));
    word.push_back(' ');
    words.push_back(std::move(word));
  }
  return words;
}

// The unit words, each upper-cased and followed by one blank, in the order a
// sort key is tested against them. Built on first use, once, whichever
// thread gets there first.
const std::vector<std::string>& unitWords() {
  static const std::vector<std::string> words = buildUnitWords();
  return words;
}

std::string computeSortKey(std::string_view text) {
  const std::vector<std::string>& units = unitWords();
  std::string key;
  key.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = toUpper(utf8::decodeRune(text.substr(i), len));
    i += len;
    if (!dropped(r)) utf8::appendRune(key, r);
  }
  std::string_view rest = key;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  for (const std::string& unit : units) {
    if (rest.starts_with(unit)) rest.remove_prefix(unit.size());
  }
  return std::string(rest);
}

// The text in a form whose bytes order texts as their bytes do, except that
// each run of ASCII digits orders as the number it writes ("Bulk 9" before
// "Bulk 10"): the run becomes '0', its length without leading zeros in four
// bytes, then those digits. The '0' ranks a run against any other byte as
// its first digit would, and the encoding is prefix-free, so two encoded
// texts line up run against run.
std::string computeNaturalKey(std::string_view text) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    if (!isDigit(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    while (i < text.size() && text[i] == '0') ++i;
    size_t end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    const auto length = static_cast<uint32_t>(end - i);
    out.push_back('0');
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
    out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The key cache

// One entry of the cache: the text, its sort key and its natural key in a
// single allocation, so that a lookup touches one block, and the number of
// its sort key (texts of equal keys share it). Entries are never changed or
// freed, so a view of a key stays valid for the life of the process once it
// is read.
class KeyEntry {
 public:
  static KeyEntry* make(std::string_view text, std::string_view key, std::string_view natural,
                        uint32_t keyId) {
    void* mem = ::operator new(sizeof(KeyEntry) + text.size() + key.size() + natural.size());
    auto* e = new (mem)
        KeyEntry(uint32_t(text.size()), uint32_t(key.size()), uint32_t(natural.size()), keyId);
    char* out = std::copy(text.begin(), text.end(), e->bytes());
    out = std::copy(key.begin(), key.end(), out);
    std::copy(natural.begin(), natural.end(), out);
    return e;
  }
  std::string_view text() const { return {bytes(), textSize_}; }
  std::string_view key() const { return {bytes() + textSize_, keySize_}; }
  std::string_view natural() const { return {bytes() + textSize_ + keySize_, naturalSize_}; }
  uint32_t keyId() const { return keyId_; }

 private:
  KeyEntry(uint32_t textSize, uint32_t keySize, uint32_t naturalSize, uint32_t keyId)
      : textSize_(textSize), keySize_(keySize), naturalSize_(naturalSize), keyId_(keyId) {}
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  uint32_t textSize_;
  uint32_t keySize_;
  uint32_t naturalSize_;
  uint32_t keyId_;
};

// Item text -> sort key, an open-addressing table of (hash, entry) slots, at
// most half full. Reads take the lock shared; inserts and growth take it
// exclusively. Only grows.
class KeyCache {
 public:
  SharedMutex mu;

  static uint64_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

  const KeyEntry* find(std::string_view text, uint64_t h) const REQUIRES_SHARED(mu) {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.entry == nullptr) return nullptr;
      if (s.hash == h && s.entry->text() == text) return s.entry;
    }
  }

  // Keeps an entry already there for `text`.
  const KeyEntry* insert(std::string_view text, uint64_t h, std::string_view key,
                         std::string_view natural) REQUIRES(mu) {
    if (const KeyEntry* e = find(text, h)) return e;
    if (2 * (count_ + 1) > slots_.size()) grow();
    auto id = keyIDs_.try_emplace(std::string(key), uint32_t(keyIDs_.size())).first->second;
    const KeyEntry* e = KeyEntry::make(text, key, natural, id);
    place(Slot{h, e});
    ++count_;
    return e;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const KeyEntry* entry = nullptr;
  };

  void place(Slot slot) REQUIRES(mu) {
    const size_t mask = slots_.size() - 1;
    size_t i = size_t(slot.hash) & mask;
    while (slots_[i].entry != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  void grow() REQUIRES(mu) {
    std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(std::max<size_t>(64, 2 * slots_.size())));
    for (const Slot& s : old) {
      if (s.entry != nullptr) place(s);
    }
  }

  std::vector<Slot> slots_ GUARDED_BY(mu);  // size a power of two, or empty
  size_t count_ GUARDED_BY(mu) = 0;
  // Each sort key seen, numbered in the order first seen.
  std::unordered_map<std::string, uint32_t> keyIDs_ GUARDED_BY(mu);
};

// The one cache of the process.
KeyCache& sortableText() {
  static KeyCache* cache = new KeyCache();  // never destroyed: sorting may run during exit
  return *cache;
}

// The entry of `text`, its keys computed outside the lock on a miss. When
// two threads miss on the same text, the first insert wins and both read
// that entry.
const KeyEntry* cachedEntry(std::string_view text) {
  KeyCache& cache = sortableText();
  const uint64_t h = KeyCache::hash(text);
  {
    ReaderLock lock(cache.mu);
    if (const KeyEntry* e = cache.find(text, h)) return e;
  }
  std::string key = computeSortKey(text);
  std::string natural = computeNaturalKey(text);
  WriterLock lock(cache.mu);
  return cache.insert(text, h, key, natural);
}

// ---------------------------------------------------------------------------
// Sorting

// The first eight bytes of a key as a big-endian number, zero-padded: two
// prefixes compare like the bytes they hold, so only equal prefixes need the
// whole keys.
uint64_t keyPrefix(std::string_view key) {
  uint64_t p = 0;
  const size_t n = std::min<size_t>(key.size(), 8);
  for (size_t i = 0; i < n; ++i) p |= uint64_t(static_cast<unsigned char>(key[i])) << (56 - 8 * i);
  return p;
}

// Most comparisons end at the prefixes and key numbers held here, without
// reading the keys themselves.
struct SortEntry {
  uint64_t prefix;         // of the sort key
  uint64_t naturalPrefix;  // of the natural key
  const KeyEntry* keys;
  uint32_t keyId;
  // Packed so that an entry fills half a cache line: the sort moves them.
  uint32_t index : 31;
  uint32_t checked : 1;
};
static_assert(sizeof(SortEntry) == 32);

// One entry per item, in list order, each with its key from the cache. The
// hits are read under one shared lock; only the misses compute and insert.
std::vector<SortEntry> sortEntries(const std::vector<Item>& items) {
  const size_t n = items.size();
  std::vector<SortEntry> entries(n);
  std::vector<uint64_t> hashes(n);
  for (size_t i = 0; i < n; ++i) hashes[i] = KeyCache::hash(items[i].text);
  std::vector<size_t> misses;
  KeyCache& cache = sortableText();
  {
    ReaderLock lock(cache.mu);
    for (size_t i = 0; i < n; ++i) {
      const Item& item = items[i];
      const KeyEntry* e = cache.find(item.text, hashes[i]);
      entries[i] = {0, 0, e, 0, uint32_t(i), item.checked};
      if (e == nullptr) misses.push_back(i);
    }
  }
  for (size_t i : misses) entries[i].keys = cachedEntry(items[i].text);
  for (SortEntry& e : entries) {
    e.prefix = keyPrefix(e.keys->key());
    e.naturalPrefix = keyPrefix(e.keys->natural());
    e.keyId = e.keys->keyId();
  }
  return entries;
}

// Moves the items so that position k holds the item that was at
// entries[k].index. Follows each cycle of that permutation, moving items in
// place; a moved slot is marked by pointing its entry at itself.
void permute(std::vector<Item>& items, std::vector<SortEntry>& entries) {
  const size_t n = items.size();
  for (size_t k = 0; k < n; ++k) {
    if (entries[k].index == k) continue;
    Item held = std::move(items[k]);
    size_t j = k;
    while (true) {
      const size_t from = entries[j].index;
      entries[j].index = uint32_t(j);
      if (from == k) {
        items[j] = std::move(held);
        break;
      }
      items[j] = std::move(items[from]);
      j = from;
    }
  }
}

// The order of two items whose sort keys and natural keys are equal (texts
// that differ only in leading zeros, or the same text): by the text's bytes,
// the title and the quantity. Items equal in all of these are equal in every
// field that matters to an item's place, so the order is total.
bool tieBefore(const Item& a, const Item& b) {
  if (int c = a.text.compare(b.text); c != 0) return c < 0;
  if (int c = a.title.compare(b.title); c != 0) return c < 0;
  return a.quantity < b.quantity;
}

// The rest of the item order, for two entries of the same group and key
// prefix that the prefixes could not tell apart.
[[gnu::noinline]] bool slowBefore(const SortEntry& a, const SortEntry& b,
                                  const std::vector<Item>& items) {
  if (a.keyId != b.keyId) return a.keys->key() < b.keys->key();
  // The prefixes are equal: where both keys are longer, their first eight
  // bytes are too.
  std::string_view na = a.keys->natural();
  std::string_view nb = b.keys->natural();
  if (na.size() > 8 && nb.size() > 8) {
    na.remove_prefix(8);
    nb.remove_prefix(8);
  }
  if (int c = na.compare(nb); c != 0) return c < 0;
  return tieBefore(items[a.index], items[b.index]);
}

}  // namespace

void placeItem(List& list, size_t row) {
  std::vector<Item>& items = list.items;
  if (row >= items.size()) return;
  if (list.details && !items[row].details) {
    sortItems(list);  // an item not placed yet goes by its old place among its kind
    return;
  }
  Item moving = std::move(items[row]);
  items.erase(items.begin() + static_cast<long>(row));
  // How `moving` and `other` compare: below zero, `moving` goes first.
  std::function<int(const Item&)> compare;
  if (list.details) {
    compare = [&](const Item& other) {
      if (moving.checked != other.checked) return moving.checked ? 1 : -1;
      if (!other.details) return -1;
      if (moving.details->position == other.details->position) return 0;
      return moving.details->position < other.details->position ? -1 : 1;
    };
  } else {
    const KeyEntry* mine = cachedEntry(moving.text);
    compare = [&, mine](const Item& other) {
      if (moving.checked != other.checked) return moving.checked ? 1 : -1;
      const KeyEntry* theirs = cachedEntry(other.text);
      if (mine->keyId() != theirs->keyId()) return mine->key() < theirs->key() ? -1 : 1;
      if (int c = mine->natural().compare(theirs->natural()); c != 0) return c;
      if (tieBefore(moving, other)) return -1;
      return tieBefore(other, moving) ? 1 : 0;
    };
  }
  // Items that compare equal keep the order they had, as a stable sort
  // keeps it: those that were before the row stay before it.
  size_t low = 0, high = items.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const int c = compare(items[mid]);
    if (c > 0 || (c == 0 && mid < row)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  items.insert(items.begin() + static_cast<long>(low), std::move(moving));
}

std::string sortKey(std::string_view text) {
  return std::string(cachedEntry(text)->key());
}

void sortItems(List& list) {
  if (list.items.size() < 2) return;
  if (list.details) {
    std::stable_sort(list.items.begin(), list.items.end(), [](const Item& a, const Item& b) {
      if (a.checked != b.checked) return !a.checked;
      if (!a.details || !b.details) return a.details && !b.details;
      return a.details->position < b.details->position;
    });
    return;
  }
  std::vector<SortEntry> entries = sortEntries(list.items);
  const std::vector<Item>& items = list.items;
  // The common cases inline; what needs the keys' bytes in a call.
  std::sort(entries.begin(), entries.end(), [&items](const SortEntry& a, const SortEntry& b) {
    if (a.checked != b.checked) return !a.checked;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.keyId == b.keyId && a.naturalPrefix != b.naturalPrefix) {
      return a.naturalPrefix < b.naturalPrefix;
    }
    return slowBefore(a, b, items);
  });
  permute(list.items, entries);
}

}  // namespace cartly
