// The app-storage database's side of the disk: opening it, the names of its
// files, the form of a queue entry, loading an index, reading a list and
// writing a file whole. The operations of the contract are in appstoragedb.cpp.
#include <unistd.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "storage/appstorage/appstoragedb.h"
#include "storage/appstorage/appstoragefiles.h"

namespace cartly {

namespace {

// Gives 0 to 15 for a hex digit of either case. The -1 for any other character lets decodeListName
// tell a broken escape from a real zero digit, which "%00" depends on.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string location(const URI& dir, std::string_view name) {
  return fmt::format("{}/{}", dir.String(), name);
}

// Both keys go through appendJsonString, so a quote or backslash in a key can't break the entry
// that parseQueueEntry later reads.
std::string queueEntryJson(const std::string& cacheKey, const std::string& originalKey) {
  std::string out = "{\"cache\":";
  appendJsonString(out, cacheKey);
  out += ",\"original\":";
  appendJsonString(out, originalKey);
  out += '}';
  return out;
}

Result<QueueEntry> parseQueueEntry(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which the next line turns into
  // an error the caller can handle.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail(Error("invalid JSON"));
  if (!doc.is_object()) return fail(Error("queue entry is not a JSON object"));
  QueueEntry entry;
  for (const auto& [key, value] : doc.items()) {
    // Null has to be skipped before the type check, which would reject it:
    // {"cache":null,"original":"X"} gives an empty cache and the original "X".
    if (value.is_null()) continue;
    // This covers unknown members too: an extra number fails the whole entry, while an extra text
    // is ignored.
    if (!value.is_string()) return fail(errorf("queue entry member {:?} is not a text", key));
    if (key == "cache") entry.cache = value.get<std::string>();
    if (key == "original") entry.original = value.get<std::string>();
  }
  return entry;
}

// "%" itself must be escaped, or a list named "a%2Fb" would come back as "a/b". As written it
// becomes "a%252Fb", which decodes to the original name.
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
    // Both digits must lie inside the name, so a trailing "50%" or "50%2" is copied as it stands.
    if (fileName[i] == '%' && i + 2 < fileName.size()) {
      int hi = hexValue(fileName[i + 1]);
      int lo = hexValue(fileName[i + 2]);
      int byte = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
      // Only the three bytes that encodeListName escapes are decoded. "%2f" gives 2 * 16 + 15 =
      // 47, a "/", but "%41" stays "%41" and doesn't become "A".
      if (byte == '%' || byte == '/' || byte == 0) {
        out += static_cast<char>(byte);
        // Skips the two digits; the loop's own step skips the "%". The decoded byte isn't scanned
        // again, so "%252F" ends as "%2F" and not as "/".
        i += 2;
        continue;
      }
    }
    out += fileName[i];
  }
  return out;
}

AppStorageDB::AppStorageDB(std::string name, URI home, std::map<Collection, URI> containers,
                           URI queueDir, std::map<Collection, Index> indexes, ULIDSource entropy)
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
  CARTLY_ASSIGN_OR_RETURN(URI cacheDir, child(home, collectionName(Collection::kCache)));
  CARTLY_ASSIGN_OR_RETURN(URI originalDir, child(home, collectionName(Collection::kOriginal)));
  CARTLY_ASSIGN_OR_RETURN(URI queueDir, child(home, kQueue));

  // The home comes first because the other three directories lie inside it.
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
      // The home also holds the collection and queue directories, so anything without the
      // temporary prefix must be left alone.
      if (!entry.starts_with(kTempPrefix)) continue;
      Result<URI> leftover = child(home, entry);
      if (!leftover) continue;
      // A temporary that can't be removed is only logged, and opening goes on.
      if (Status removed = deleteURI(*leftover); !removed) {
        logf("removing leftover {}: {}", leftover->String(), removed.error());
      }
    }
  } else {
    logf("looking for leftovers in {}: {}", home.String(), entries.error());
  }

  std::map<Collection, AppStorageDB::Index> indexes;
  // Failing to load either index fails the whole open, so a database object always starts with an
  // index for both collections.
  CARTLY_ASSIGN_OR_RETURN(indexes[Collection::kCache], AppStorageDB::loadIndex(cacheDir));
  CARTLY_ASSIGN_OR_RETURN(indexes[Collection::kOriginal], AppStorageDB::loadIndex(originalDir));

  std::map<Collection, URI> containers{{Collection::kCache, cacheDir},
                                       {Collection::kOriginal, originalDir}};
  // The constructor is private, which std::make_shared couldn't reach; this function is a friend
  // and can call it through new.
  return std::shared_ptr<AppStorageDB>(new AppStorageDB(
      name, home, std::move(containers), queueDir, std::move(indexes), newULIDSource(nowNanos())));
}

// Builds the index from file names alone. No list is parsed here, so a file with damaged content
// doesn't stop the database from opening and fails only when readList reads it.
Result<AppStorageDB::Index> AppStorageDB::loadIndex(const URI& dir) {
  Result<bool> listable = canList(dir);
  if (!listable || !*listable) {
    return fail(errorf("corrupt database; {} should be a directory", dir.String()));
  }
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(dir));
  Index index;
  for (std::string& fileName : names) {
    // The first dot ends the identifier, since a list name may hold dots itself: "I.a.b" is the
    // identifier "I" and the name "a.b".
    size_t dot = fileName.find('.');
    if (dot == std::string::npos) continue;
    std::string listName = decodeListName(std::string_view(fileName).substr(dot + 1));
    std::string id = fileName.substr(0, dot);
    // The name and the identifier were copied out above, so the file name can be moved now. If two
    // files decode to the same list name, the one listed later takes the entry.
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

// The order is write, close, then move, and the target isn't touched before the move. Once the
// temporary is open, every failure goes through discard, and the messages name the target, not the
// temporary.
Status AppStorageDB::writeAtomically(const URI& target, std::string_view data) {
  // Unique within this process (the counter) and across processes (the pid).
  static std::atomic<uint64_t> tempCounter{0};
  // The counter is shared by all databases of the process and printed in hex: process 4242 gets
  // ".tmp-4242-1" first and ".tmp-4242-a" on the tenth write.
  std::string tempName = fmt::format("{}{}-{:x}", kTempPrefix, ::getpid(), ++tempCounter);
  Result<URI> temp = child(home_, tempName);
  if (!temp) {
    return fail(errorf("getting item storage for {}: {}", location(home_, tempName), temp.error()));
  }
  Result<Writer> out = writer(*temp);
  if (!out) return fail(errorf("error opening URI {}: {}", target.String(), out.error()));

  // Closes before deleting and returns the error it was given; a failed removal is only logged, so
  // it can't hide the first cause. It also runs after the close below, so close() may be called
  // twice.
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
    // A partial write reports both sizes, such as 40 of 100 bytes; when nothing was written, the
    // cause alone is enough.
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

}  // namespace cartly
