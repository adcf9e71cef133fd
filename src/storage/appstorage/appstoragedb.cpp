#include "storage/appstorage/appstoragedb.h"

#include <unistd.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace cartly {

namespace {

constexpr std::string_view kCache = "cache";
constexpr std::string_view kOriginal = "original";
constexpr std::string_view kQueue = "queue";
// Temporaries of writes in progress live in the home under this prefix: never
// in a collection directory, so no listing or index sees them.
constexpr std::string_view kTempPrefix = ".tmp-";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of a child that could not be addressed, for messages.
std::string location(const URI& dir, std::string_view name) {
  return fmt::format("{}/{}", dir.String(), name);
}

// {"cache":"<id>","original":"<id>"}
std::string queueEntryJson(const std::string& cacheKey, const std::string& originalKey) {
  std::string out = "{\"cache\":";
  appendJsonString(out, cacheKey);
  out += ",\"original\":";
  appendJsonString(out, originalKey);
  out += '}';
  return out;
}

struct QueueEntry {
  std::string cache;
  std::string original;
};

Result<QueueEntry> parseQueueEntry(std::string_view text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail(Error("invalid JSON"));
  if (!doc.is_object()) return fail(Error("queue entry is not a JSON object"));
  QueueEntry entry;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (!value.is_string()) return fail(errorf("queue entry member {:?} is not a text", key));
    if (key == kCache) entry.cache = value.get<std::string>();
    if (key == kOriginal) entry.original = value.get<std::string>();
  }
  return entry;
}

}  // namespace

std::string encodeListName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '/':
        out += "%2F";
        break;
      case '\0':
        out += "%00";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string decodeListName(std::string_view fileName) {
  std::string out;
  out.reserve(fileName.size());
  for (size_t i = 0; i < fileName.size(); ++i) {
    if (fileName[i] == '%' && i + 2 < fileName.size()) {
      int hi = hexValue(fileName[i + 1]);
      int lo = hexValue(fileName[i + 2]);
      int byte = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
      if (byte == '%' || byte == '/' || byte == 0) {
        out += static_cast<char>(byte);
        i += 2;
        continue;
      }
    }
    out += fileName[i];
  }
  return out;
}

AppStorageDB::AppStorageDB(std::string name, URI home, std::map<std::string, URI> containers,
                           URI queueDir, std::map<std::string, Index> indexes, ULIDSource entropy)
    : name_(std::move(name)),
      home_(std::move(home)),
      containers_(std::move(containers)),
      queueDir_(std::move(queueDir)),
      indexes_(std::move(indexes)),
      entropy_(std::move(entropy)) {}

Result<std::shared_ptr<AppStorageDB>> NewAppStorageDB(const std::string& rootURI,
                                                      const std::string& name) {
  CARTLY_ASSIGN_OR_RETURN(URI root, parseURI(rootURI));
  CARTLY_ASSIGN_OR_RETURN(URI home, child(root, name));
  CARTLY_ASSIGN_OR_RETURN(URI cacheDir, child(home, kCache));
  CARTLY_ASSIGN_OR_RETURN(URI originalDir, child(home, kOriginal));
  CARTLY_ASSIGN_OR_RETURN(URI queueDir, child(home, kQueue));

  for (const URI* dir : {&home, &cacheDir, &originalDir, &queueDir}) {
    Result<bool> present = exists(*dir);
    if (!present) return fail(errorf("error opening DB {}: {}", dir->String(), present.error()));
    if (*present) {
      // A failure to look into it is passed over here; loadIndex reports it.
      Result<bool> listable = canList(*dir);
      if (listable && !*listable) {
        return fail(errorf("error opening DB {}: path exists but is not a DB", dir->String()));
      }
    } else if (Status made = createListable(*dir); !made) {
      return fail(errorf("error creating DB {}: {}", dir->String(), made.error()));
    }
  }

  // Temporaries of writes that a crash interrupted: their targets still hold
  // the previous content, so they are only clutter.
  if (Result<std::vector<std::string>> entries = list(home); entries) {
    for (const std::string& entry : *entries) {
      if (!entry.starts_with(kTempPrefix)) continue;
      Result<URI> leftover = child(home, entry);
      if (!leftover) continue;
      if (Status removed = deleteURI(*leftover); !removed) {
        logf("removing leftover {}: {}", leftover->String(), removed.error());
      }
    }
  } else {
    logf("looking for leftovers in {}: {}", home.String(), entries.error());
  }

  std::map<std::string, AppStorageDB::Index> indexes;
  CARTLY_ASSIGN_OR_RETURN(indexes[std::string(kCache)], AppStorageDB::loadIndex(cacheDir));
  CARTLY_ASSIGN_OR_RETURN(indexes[std::string(kOriginal)], AppStorageDB::loadIndex(originalDir));

  std::map<std::string, URI> containers{{std::string(kCache), cacheDir},
                                        {std::string(kOriginal), originalDir}};
  return std::shared_ptr<AppStorageDB>(new AppStorageDB(
      name, home, std::move(containers), queueDir, std::move(indexes), newULIDSource(nowNanos())));
}

Result<AppStorageDB::Index> AppStorageDB::loadIndex(const URI& dir) {
  Result<bool> listable = canList(dir);
  if (!listable || !*listable) {
    return fail(errorf("corrupt database; {} should be a directory", dir.String()));
  }
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(dir));
  Index index;
  for (std::string& fileName : names) {
    size_t dot = fileName.find('.');
    if (dot == std::string::npos) continue;
    std::string listName = decodeListName(std::string_view(fileName).substr(dot + 1));
    std::string id = fileName.substr(0, dot);
    index[std::move(listName)] = IndexEntry{std::move(id), std::move(fileName)};
  }
  return index;
}

Result<List> AppStorageDB::readList(const URI& object) {
  Result<Reader> in = reader(object);
  if (!in) return fail(errorf("error accessing URI {}: {}", object.String(), in.error()));
  Result<std::string> data = in->readAll();
  if (!data) return fail(errorf("error reading object {}: {}", object.String(), data.error()));
  Result<List> parsed = parseList(*data);
  if (!parsed) return fail(errorf("error unmarshalling {}: {}", object.String(), parsed.error()));
  return parsed;
}

Result<std::string> AppStorageDB::newID() {
  CARTLY_ASSIGN_OR_RETURN(ULID id, entropy_.next());
  return id.String();
}

Status AppStorageDB::writeAtomically(const URI& target, std::string_view data) {
  // Unique within this process (the counter) and across processes (the pid).
  static std::atomic<uint64_t> tempCounter{0};
  std::string tempName = fmt::format("{}{}-{:x}", kTempPrefix, ::getpid(), ++tempCounter);
  Result<URI> temp = child(home_, tempName);
  if (!temp) {
    return fail(errorf("getting item storage for {}: {}", location(home_, tempName), temp.error()));
  }
  Result<Writer> out = writer(*temp);
  if (!out) return fail(errorf("error opening URI {}: {}", target.String(), out.error()));

  auto discard = [&](Error err) -> Status {
    if (Status closed = out->close(); !closed) {
      // The descriptor is gone either way; the removal below is what counts.
    }
    if (Status removed = deleteURI(*temp); !removed) {
      logf("removing temporary {}: {}", temp->String(), removed.error());
    }
    return fail(std::move(err));
  };

  Writer::WriteResult written = out->write(data);
  if (!written.status) {
    if (written.written == 0) {
      return discard(errorf("error writing to {}: {}", target.String(), written.status.error()));
    }
    return discard(errorf("expected to write {} bytes to {}; wrote {}: {}", data.size(),
                          target.String(), written.written, written.status.error()));
  }
  // A failed close can mean the data never fully reached the file; such a
  // file must not replace a whole one.
  if (Status closed = out->close(); !closed) {
    return discard(errorf("error writing to {}: {}", target.String(), closed.error()));
  }
  if (Status moved = moveURI(*temp, target); !moved) {
    return discard(errorf("error writing to {}: {}", target.String(), moved.error()));
  }
  return {};
}

Status AppStorageDB::Close() {
  return {};
}

std::string AppStorageDB::Name() const {
  return name_;
}

Result<std::string> AppStorageDB::Store(const std::string& collection, const List& list) {
  std::lock_guard lock(mu_);
  return storeLocked(collection, list);
}

Result<std::string> AppStorageDB::storeLocked(const std::string& collection, const List& list) {
  auto container = containers_.find(collection);
  if (container == containers_.end()) return fail(errorf("unknown container {}", collection));
  const URI& dir = container->second;

  Index& index = indexes_[collection];
  auto found = index.find(list.Name);
  if (found == index.end()) {
    CARTLY_ASSIGN_OR_RETURN(std::string id, newID());
    std::string fileName = id + "." + encodeListName(list.Name);
    // The entry stays even if the write below fails: the name keeps its key.
    found = index.emplace(list.Name, IndexEntry{std::move(id), std::move(fileName)}).first;
  }
  const IndexEntry& entry = found->second;

  Result<URI> object = child(dir, entry.fileName);
  if (!object) {
    return fail(
        errorf("getting item storage for {}: {}", location(dir, entry.fileName), object.error()));
  }
  CARTLY_RETURN_IF_ERROR(writeAtomically(*object, toJson(list)));
  return entry.id;
}

Result<List> AppStorageDB::Get(const std::string& collection, const std::string& name) {
  std::lock_guard lock(mu_);
  auto index = indexes_.find(collection);
  auto container = containers_.find(collection);
  if (index == indexes_.end() || container == containers_.end()) {
    return fail(errorf("didn't find {} in the index", name));
  }
  auto found = index->second.find(name);
  if (found == index->second.end()) return fail(errorf("didn't find {} in the index", name));
  const URI& dir = container->second;
  Result<URI> object = child(dir, found->second.fileName);
  if (!object) {
    return fail(errorf("getting item storage for {}: {}", location(dir, found->second.fileName),
                       object.error()));
  }
  return readList(*object);
}

Status AppStorageDB::Lists(const std::string& collection, const std::function<void(List)>& f) {
  // The files are read under the lock and handed out after it, so that `f`
  // may call back into the database.
  std::vector<List> lists;
  Status status;
  {
    std::lock_guard lock(mu_);
    auto container = containers_.find(collection);
    if (container == containers_.end()) {
      return fail(errorf("unable to find container {}", collection));
    }
    const URI& dir = container->second;
    Result<std::vector<std::string>> names = list(dir);
    if (!names) return fail(errorf("error listing container {}: {}", collection, names.error()));
    lists.reserve(names->size());
    for (const std::string& fileName : *names) {
      Result<URI> object = child(dir, fileName);
      Result<List> read = object
                              ? readList(*object)
                              : Result<List>(fail(errorf("getting item storage for {}: {}",
                                                         location(dir, fileName), object.error())));
      if (!read) {
        status = fail(read.error());
        break;
      }
      lists.push_back(std::move(*read));
    }
  }
  for (List& l : lists) f(std::move(l));
  return status;
}

Status AppStorageDB::Queue(const std::string& cacheKey, const std::string& originalKey) {
  std::lock_guard lock(mu_);
  CARTLY_ASSIGN_OR_RETURN(std::string id, newID());
  Result<URI> entry = child(queueDir_, id);
  if (!entry) {
    return fail(errorf("getting item storage for {}: {}", location(queueDir_, id), entry.error()));
  }
  return writeAtomically(*entry, queueEntryJson(cacheKey, originalKey));
}

Result<List> AppStorageDB::getByID(const std::string& collection, const std::string& id) {
  auto container = containers_.find(collection);
  if (container == containers_.end()) return fail(errorf("unknown container {}", collection));
  const URI& dir = container->second;
  Result<bool> listable = canList(dir);
  if (!listable || !*listable) {
    return fail(errorf("corrupt database; {} should be a directory", dir.String()));
  }
  Result<std::vector<std::string>> names = list(dir);
  if (!names) return fail(errorf("reading container {}: {}", dir.String(), names.error()));
  // An empty identifier would match the first file of any name.
  if (!id.empty()) {
    for (const std::string& fileName : *names) {
      if (!fileName.starts_with(id)) continue;
      Result<URI> object = child(dir, fileName);
      if (!object) {
        return fail(
            errorf("getting item storage for {}: {}", location(dir, fileName), object.error()));
      }
      return readList(*object);
    }
  }
  return fail(errorf("object {} not found in {}", id, collection));
}

Status AppStorageDB::PopAll(const std::function<Status(List cache, List original)>& f) {
  Result<std::vector<std::string>> entries = [&] {
    std::lock_guard lock(mu_);
    return list(queueDir_);
  }();
  if (!entries) return fail(errorf("error listing queue: {}", entries.error()));

  for (const std::string& name : *entries) {
    Result<URI> entryURI = child(queueDir_, name);
    if (!entryURI) {
      return fail(
          errorf("getting item storage for {}: {}", location(queueDir_, name), entryURI.error()));
    }
    List cache;
    List original;
    {
      std::lock_guard lock(mu_);
      Result<Reader> in = reader(*entryURI);
      if (!in) return fail(errorf("error accessing URI {}: {}", entryURI->String(), in.error()));
      Result<std::string> data = in->readAll();
      if (!data) {
        return fail(errorf("error reading object {}: {}", entryURI->String(), data.error()));
      }
      Result<QueueEntry> entry = parseQueueEntry(*data);
      if (!entry) {
        return fail(errorf("error unmarshalling {}: {}", entryURI->String(), entry.error()));
      }
      CARTLY_ASSIGN_OR_RETURN(cache, getByID(std::string(kCache), entry->cache));
      CARTLY_ASSIGN_OR_RETURN(original, getByID(std::string(kOriginal), entry->original));
    }
    if (Status done = f(std::move(cache), std::move(original)); !done) {
      return fail(errorf("callback returned error: {}", done.error()));
    }
    std::lock_guard lock(mu_);
    if (Status removed = deleteURI(*entryURI); !removed) {
      return fail(
          errorf("error deleting {} from {}: {}", entryURI->String(), kQueue, removed.error()));
    }
  }
  return {};
}

Status AppStorageDB::Replace(const std::string& collection, const std::vector<List>& lists) {
  std::lock_guard lock(mu_);
  if (!containers_.contains(collection)) return fail(errorf("unknown container {}", collection));
  CARTLY_RETURN_IF_ERROR(dropLocked(collection));
  for (const List& l : lists) {
    Result<std::string> stored = storeLocked(collection, l);
    if (!stored) return fail(errorf("replace: {}", stored.error()));
  }
  return {};
}

Status AppStorageDB::DropCollection(const std::string& collection) {
  std::lock_guard lock(mu_);
  return dropLocked(collection);
}

Status AppStorageDB::dropLocked(const std::string& collection) {
  const URI* dir = nullptr;
  if (collection == kQueue) {
    dir = &queueDir_;
  } else if (auto container = containers_.find(collection); container != containers_.end()) {
    dir = &container->second;
  } else {
    return fail(errorf("unknown container {}", collection));
  }
  Result<std::vector<std::string>> names = list(*dir);
  if (!names) return fail(errorf("error clearing container {}: {}", dir->String(), names.error()));
  for (const std::string& name : *names) {
    Result<URI> object = child(*dir, name);
    if (!object) {
      return fail(errorf("error clearing object {} in container {}: {}", location(*dir, name),
                         collection, object.error()));
    }
    if (Status removed = deleteURI(*object); !removed) {
      return fail(errorf("error clearing object {} in container {}: {}", object->String(),
                         collection, removed.error()));
    }
  }
  return {};
}

}  // namespace cartly
