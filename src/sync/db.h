// The local list database contract. A database holds the collections "cache"
// (lists as the user last saw them) and "original" (lists as the server last
// had them), keyed by listKey (lists/records.h: the list's name, and for a
// list of a current Mealie its identity too), and a queue of (cache key, original key)
// pairs still to be sent. Every implementation is safe to call from several
// threads; lists go in and come out as copies.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "lists/lists.h"

namespace cartly {

// The two collections of lists a database holds. How a database keeps its
// upload queue is its own business, so the queue is not one of them.
enum class Collection {
  kCache,     // every list as the user last saw or edited it
  kOriginal,  // every list as the server last had it
};

// "cache" or "original": the collection's name in messages and on disk.
std::string_view collectionName(Collection collection);

class DB {
 public:
  virtual ~DB() = default;

  // Releases what the database holds.
  virtual Status close() = 0;
  // Afterwards the collection holds no list.
  virtual Status dropCollection(Collection collection) = 0;
  // The list stored under `key` (its listKey) in `collection`.
  virtual Result<List> get(Collection collection, const std::string& key) = 0;
  // Calls `f` with a copy of every list of the collection, on the calling thread.
  virtual Status lists(Collection collection, const std::function<void(List)>& f) = 0;
  virtual std::string name() const = 0;
  // What popAll hands to its callback for each queued pair: the two lists,
  // and whether an earlier walk marked the pair as being sent and never saw
  // it through (the process died, or the send failed), so that the change
  // may already be on the server.
  using Sender = std::function<Status(List cache, List original, bool mayHaveLanded)>;
  // Walks the queue from the oldest pair: resolves both keys, records on the
  // pair, durably, that it is being sent, calls `f`, and drops the pair once
  // `f` succeeded. Stops at the first failure of `f`; that pair (still
  // marked) and all later ones stay queued, except that a failure carrying a
  // SetAside detail sets the pair aside and the walk goes on. A pair that
  // can't be resolved (a damaged entry, a key that resolves to nothing) is
  // the database's to handle: the on-disk databases set it aside, kept and
  // logged, and go on; the in-memory one stops there.
  // No database lock is held while `f` runs, so `f` may call Store; a pair
  // queued meanwhile waits for the next call.
  virtual Status popAll(const Sender& f) = 0;
  // The same for a caller that treats every pair alike.
  Status popAll(const std::function<Status(List cache, List original)>& f) {
    return popAll(Sender([&f](List cache, List original, bool) {
      return f(std::move(cache), std::move(original));
    }));
  }
  // Appends a pair to the queue.
  virtual Status queue(const std::string& cacheKey, const std::string& originalKey) = 0;
  // The number of pairs queued. Cheap enough to ask after every save.
  virtual Result<size_t> queueLength() = 0;
  // Afterwards the collection holds exactly `lists`.
  virtual Status replace(Collection collection, const std::vector<List>& lists) = 0;
  // Stores `list` in place of any list of its listKey and gives its queue key.
  // The same listKey in the same collection gives the same queue key until the
  // collection is replaced or dropped.
  virtual Result<std::string> store(Collection collection, const List& list) = 0;
};

// The detail of the error for a list that a collection does not hold.
struct NotFound : ErrorDetail {
  std::string cacheName;  // the collection searched
  std::string listName;   // the name or key looked for
};

// The detail of a popAll callback's failure that means the pair can never be
// sent as it stands (its list is damaged): the database sets it aside, as it
// does an entry it can't read, and the walk goes on.
struct SetAside : ErrorDetail {};

// An error saying `why`, carrying a SetAside.
inline Error setAsideError(std::string why) {
  return Error(std::move(why), std::make_shared<SetAside>());
}

// "list %s not found in %s", carrying a NotFound.
Error notFoundError(std::string cacheName, std::string listName);

}  // namespace cartly

// Formats a Collection as its name.
template <>
struct fmt::formatter<cartly::Collection> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(cartly::Collection collection, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(cartly::collectionName(collection), ctx);
  }
};
