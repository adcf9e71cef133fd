// The local list database contract. A database holds the collections "cache"
// (lists as the user last saw them) and "original" (lists as the server last
// had them), keyed by listKey (lists/records.h: the list's name, and for a
// list of a current Mealie its identity too), and a queue of (cache key, original key)
// pairs still to be sent. Every implementation is safe to call from several
// threads; lists go in and come out as copies.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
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

// A queued change that was set aside (see Db::popAll), as the database keeps
// it for the user to try again or discard.
struct SetAsideChange {
  // What retrySetAside and discardSetAside take; stable while the change is kept.
  std::string id{};
  // The list's name as far as the kept copies tell; empty when nothing does.
  std::string listName{};
  // Why it was set aside; empty for a change an older version set aside,
  // which kept no reason.
  std::string why{};
  // When it was set aside, when the database knows.
  std::optional<std::chrono::system_clock::time_point> when{};
  // The kept copies: the list as the user had edited it, and as the server
  // last had it. None for a copy that could not be had when the change was
  // set aside, and for every change an older version set aside.
  std::optional<List> cache{};
  std::optional<List> original{};
};

class Db {
 public:
  virtual ~Db() = default;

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
  // logged, and go on; the in-memory one stops there. A pair set aside keeps
  // copies of the lists it named (those that resolve), so that a later
  // replace takes nothing from it; setAsideChanges lists it.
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
  // The changes set aside, oldest first as far as the database can tell. A
  // record it can't read is still listed (with what it holds unknown), so
  // that it can be discarded.
  virtual Result<std::vector<SetAsideChange>> setAsideChanges() = 0;
  // Stores the kept copies back (the cache copy as the list, the original
  // copy as its original), queues the pair again and then forgets the
  // record. Fails without changing anything when the record kept no copy
  // of either list (retrySetAside needs both), or names no record.
  virtual Status retrySetAside(const std::string& id) = 0;
  // Forgets the record and what it kept; the change is lost. Fails when it
  // names no record.
  virtual Status discardSetAside(const std::string& id) = 0;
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

// The failure of retrySetAside for a record that kept no copy to put back.
inline constexpr std::string_view kNothingKeptMessage =
    "this change was set aside without both copies of its list (as edited here and as the "
    "server had it), so it can't be tried again; it can only be discarded";

// Try again's step that every database shares: stores the kept copies back
// (`cache` as the list, `original` as its original) and queues the pair;
// kNothingKeptMessage without both. The caller forgets its record after it:
// a crash between queues the change once more on the next try, which merges
// to the same lists, rather than losing it.
Status requeueKept(Db& db, const std::optional<List>& cache, const std::optional<List>& original);

// An error saying `why`, carrying a SetAside.
inline Error setAsideError(std::string why) {
  return Error(std::move(why), std::make_shared<SetAside>());
}

// The form in which the on-disk databases write when a change was set
// aside: UTC to the second, "2026-12-17T00:20:05Z".
std::string setAsideTimeText(std::chrono::system_clock::time_point when);
// The reverse; none for a text not in that form.
std::optional<std::chrono::system_clock::time_point> parseSetAsideTime(std::string_view text);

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
