// The names this database gives its collections and the members it adds to
// documents (see marl_db.h), for its own sources only.
#pragma once

#include <string>

#include "sync/db.h"

namespace cartly {

// The queue's collection, beside those of the two list collections.
inline constexpr const char* kQueue = "queue";
// Where queue entries that can't be resolved are kept, made when first needed.
inline constexpr const char* kDamaged = "damaged";
// The queue entry's member that says a walk has handed it out to be sent:
// true, and absent until then.
inline constexpr const char* kSending = "sending";
// The members a record of "damaged" adds to the queue entry it keeps: why
// and when it was set aside, and copies of the list documents it pointed to.
inline constexpr const char* kWhy = "why";
inline constexpr const char* kSetAsideAt = "setAsideAt";
constexpr const char* keptMember(Collection collection) {
  return collection == Collection::kCache ? "cacheList" : "originalList";
}

// The marl collection that holds `collection`.
inline std::string collectionFile(Collection collection) {
  return std::string(collectionName(collection));
}

}  // namespace cartly
