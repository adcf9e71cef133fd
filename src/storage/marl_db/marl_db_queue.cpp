// The queue of the command line's database: queuing a change, and the walk
// that hands each out and drops it once sent or sets it aside.
#include "storage/marl_db/marl_db.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "marl/storage.h"
#include "storage/marl_db/list_documents.h"
#include "storage/marl_db/marl_db_names.h"

namespace cartly {

Status MarlDb::queue(const std::string& cacheKey, const std::string& originalKey) {
  MutexLock lock(mutex_);
  marl::Document entry(marl::Json{{collectionFile(Collection::kCache), cacheKey},
                                  {collectionFile(Collection::kOriginal), originalKey}});
  auto inserted = db_.insertOne(kQueue, entry);
  if (!inserted) return fail(inserted.error());
  return {};
}

Result<size_t> MarlDb::queueLength() {
  MutexLock lock(mutex_);
  return db_.query(kQueue).count();
}

Result<List> MarlDb::getById(Collection collection, const std::string& id) {
  const std::string file = collectionFile(collection);
  auto found = db_.query(file).findById(id);
  if (!found) {
    if (is(found.error(), marl::kErrCollectionNotExist)) return fail(notFoundError(file, id));
    return fail(errorf("error finding by id {} in {}: {}", id, file, found.error()));
  }
  if (!found->has_value()) return fail(notFoundError(file, id));
  auto list = readList(**found);
  if (!list) return fail(errorf("error unmarshaling document: {}", list.error()));
  return list;
}

Result<std::optional<std::pair<List, List>>> MarlDb::resolve(const marl::Document& entry,
                                                             std::string& damage) {
  MutexLock lock(mutex_);
  std::optional<List> lists[2];
  for (Collection collection : {Collection::kCache, Collection::kOriginal}) {
    marl::Json id = entry.get(collectionFile(collection));
    if (!id.is_string()) {
      damage = errorf("database corruption ({} | {}); expected a string id, got {}. doc = {}",
                      name_, collection, formatDocValue(id), formatDocValue(entry.fields()))
                   .message();
      return std::nullopt;
    }
    auto list = getById(collection, id.get<std::string>());
    if (!list) {
      // A missing list, or a document that isn't one, won't come right by
      // trying again; a failed read might.
      bool lasting = detailOf<NotFound>(list.error()) != nullptr ||
                     detailOf<NotAListDocument>(list.error()) != nullptr;
      if (!lasting) return fail(list.error());
      damage = list.error().message();
      return std::nullopt;
    }
    lists[collection == Collection::kCache ? 0 : 1] = std::move(*list);
  }
  return std::make_optional(std::make_pair(std::move(*lists[0]), std::move(*lists[1])));
}

Status MarlDb::popAll(const Sender& f) {
  MutexLock walk(popMutex_);
  std::vector<marl::Document> entries;
  {
    MutexLock lock(mutex_);
    auto found = db_.query(kQueue).findAll();
    if (!found) return fail(errorf("PopAll error feching queue contents: {}", found.error()));
    entries = std::move(*found);
    // Every entry of this walk is marked as being sent before the first goes
    // out, in one write: an entry marked and then not sent is only resent
    // with care, which costs nothing, while a write per entry would.
    bool unmarked = std::any_of(entries.begin(), entries.end(), [](const marl::Document& entry) {
      return !entry.get(kSending).is_boolean();
    });
    if (unmarked) {
      if (Status marked = db_.query(kQueue).update(marl::Json{{kSending, true}}); !marked) {
        return fail(errorf("marking the queue as being sent: {}", marked.error()));
      }
    }
  }
  for (const marl::Document& entry : entries) {
    std::string damage;
    CARTLY_ASSIGN_OR_RETURN(auto lists, resolve(entry, damage));
    if (!lists) {
      CARTLY_RETURN_IF_ERROR(moveAside(entry, damage));
      continue;
    }
    const bool mayHaveLanded = entry.get(kSending).is_boolean();
    Status sent = f(std::move(lists->first), std::move(lists->second), mayHaveLanded);
    if (!sent && detailOf<SetAside>(sent.error())) {
      CARTLY_RETURN_IF_ERROR(moveAside(entry, sent.error().message()));
      continue;
    }
    if (!sent) return fail(errorf("callback returned error: {}", sent.error()));
    MutexLock lock(mutex_);
    Status deleted = db_.query(kQueue).deleteById(entry.objectId());
    if (!deleted) {
      return fail(errorf("error deleting {} from {}: {}",
                         formatDocValue(entry.get(collectionFile(Collection::kOriginal))), kQueue,
                         deleted.error()));
    }
  }
  return {};
}

}  // namespace cartly
