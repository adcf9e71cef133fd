// The app-storage database's side of the disk: opening it, the names of its
// files, the form of a queue entry, loading an index, reading a list and
// writing a file whole. The operations of the contract are in app_storage_db.cpp,
// the swap of Replace in app_storage_swap.cpp.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "lists/utf8.h"
#include "storage/app_storage/app_storage_db.h"
#include "storage/app_storage/app_storage_files.h"

namespace cartly {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The longest file name the file systems in use take (NAME_MAX).
constexpr size_t kMaxFileName = 255;
// Marks a shortened file name; the escaping of encodeListName never makes it.
constexpr std::string_view kShortMark = "%~";
constexpr size_t kHashDigits = 16;

// 64-bit FNV-1a: stable across builds and machines, unlike std::hash.
uint64_t nameHash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  return h;
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    if (utf8::decodeRune(s.substr(i), len) == utf8::kReplacement && len == 1) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::string listFileName(std::string_view id, std::string_view name) {
  std::string encoded = encodeListName(name);
  if (id.size() + 1 + encoded.size() <= kMaxFileName) {
    return fmt::format("{}.{}", id, encoded);
  }
  size_t cut = kMaxFileName - id.size() - 1 - kShortMark.size() - kHashDigits;
  // Neither a character nor an escape is cut in two.
  while (cut > 0 && (static_cast<unsigned char>(encoded[cut]) & 0xC0) == 0x80) --cut;
  if (cut >= 1 && encoded[cut - 1] == '%') {
    cut -= 1;
  } else if (cut >= 2 && encoded[cut - 2] == '%') {
    cut -= 2;
  }
  return fmt::format("{}.{}{}{:016x}", id, std::string_view(encoded).substr(0, cut), kShortMark,
                     nameHash(name));
}

bool isShortenedFileName(std::string_view fileName) {
  if (fileName.size() < kShortMark.size() + kHashDigits) return false;
  std::string_view tail = fileName.substr(fileName.size() - kHashDigits);
  std::string_view mark =
      fileName.substr(fileName.size() - kHashDigits - kShortMark.size(), kShortMark.size());
  return mark == kShortMark && std::ranges::all_of(tail, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Status checkStorable(const List& list) {
  auto refuse = [&](std::string_view field) -> Status {
    return fail(errorf("list {:?} can't be stored: its {} is not valid UTF-8", list.name, field));
  };
  if (!validUTF8(list.name)) return refuse("name");
  if (!validUTF8(list.group)) return refuse("group");
  if (const auto& d = list.details) {
    for (const auto& [field, text] :
         {std::pair{"uuid", &d->uuid}, {"createdAt", &d->createdAt}, {"marker", &d->marker}}) {
      if (!validUTF8(*text)) return refuse(fmt::format("details' {}", field));
    }
  }
  for (size_t i = 0; i < list.items.size(); ++i) {
    const Item& item = list.items[i];
    if (!validUTF8(item.title)) return refuse(fmt::format("item {} title", i + 1));
    if (!validUTF8(item.text)) return refuse(fmt::format("item {} text", i + 1));
    if (!item.details) continue;
    const ItemDetails& d = *item.details;
    for (const auto& [field, text] : {std::pair{"id", &d.id},
                                      {"note", &d.note},
                                      {"unitId", &d.unitId},
                                      {"foodId", &d.foodId},
                                      {"labelId", &d.labelId},
                                      {"stamp", &d.stamp}}) {
      if (!validUTF8(*text)) return refuse(fmt::format("item {} details' {}", i + 1, field));
    }
    // The JSON form writes a NaN or an infinity as null: it would not read
    // back as it was.
    if (!std::isfinite(d.quantity) || !std::isfinite(d.position)) {
      return fail(
          errorf("list {:?} can't be stored: its item {} has a quantity or position "
                 "that is not a finite number",
                 list.name, i + 1));
    }
  }
  return {};
}

Result<std::string> readFile(const Uri& file) {
  Result<Reader> in = reader(file);
  if (!in) return fail(errorf("error accessing URI {}: {}", file.string(), in.error()));
  Result<std::string> data = in->readAll();
  if (!data) return fail(errorf("error reading object {}: {}", file.string(), data.error()));
  return data;
}

std::string location(const Uri& dir, std::string_view name) {
  return fmt::format("{}/{}", dir.string(), name);
}

std::string queueEntryJson(const std::string& cacheKey, const std::string& originalKey,
                           bool sending) {
  std::string out = "{\"cache\":";
  appendJsonString(out, cacheKey);
  out += ",\"original\":";
  appendJsonString(out, originalKey);
  if (sending) out += ",\"sending\":true";
  out += '}';
  return out;
}

Result<QueueEntry> parseQueueEntry(std::string_view text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail(Error("invalid JSON"));
  if (!doc.is_object()) return fail(Error("queue entry is not a JSON object"));
  QueueEntry entry;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (key == "sending" && value.is_boolean()) {
      entry.sending = value.get<bool>();
      continue;
    }
    if (!value.is_string()) return fail(errorf("queue entry member {:?} is not a text", key));
    if (key == "cache") entry.cache = value.get<std::string>();
    if (key == "original") entry.original = value.get<std::string>();
  }
  return entry;
}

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

AppStorageDb::AppStorageDb(std::string name, Uri home, std::map<Collection, Uri> containers,
                           Uri queueDir, std::map<Collection, Index> indexes, UlidSource entropy,
                           std::shared_ptr<FileSystem> fs)
    : name_(std::move(name)),
      home_(std::move(home)),
      containers_(std::move(containers)),
      queueDir_(std::move(queueDir)),
      fs_(std::move(fs)),
      indexes_(std::move(indexes)),
      entropy_(std::move(entropy)) {}

Result<std::shared_ptr<AppStorageDb>> newAppStorageDb(const std::string& rootUri,
                                                      const std::string& name,
                                                      std::shared_ptr<FileSystem> fs) {
  if (!fs) fs = std::shared_ptr<FileSystem>(&defaultFileSystem(), [](FileSystem*) {});
  CARTLY_ASSIGN_OR_RETURN(Uri root, parseUri(rootUri));
  CARTLY_ASSIGN_OR_RETURN(Uri home, child(root, name));
  CARTLY_ASSIGN_OR_RETURN(Uri cacheDir, child(home, collectionName(Collection::kCache)));
  CARTLY_ASSIGN_OR_RETURN(Uri originalDir, child(home, collectionName(Collection::kOriginal)));
  CARTLY_ASSIGN_OR_RETURN(Uri queueDir, child(home, kQueue));

  auto ensure = [&](const Uri& dir) -> Status {
    Result<bool> present = exists(dir);
    if (!present) return fail(errorf("error opening DB {}: {}", dir.string(), present.error()));
    if (*present) {
      // A failure to look into it is passed over here; loadIndex reports it.
      Result<bool> listable = canList(dir);
      if (listable && !*listable) {
        return fail(errorf("error opening DB {}: path exists but is not a DB", dir.string()));
      }
    } else if (Status made = createListable(dir, *fs); !made) {
      return fail(errorf("error creating DB {}: {}", dir.string(), made.error()));
    }
    return {};
  };

  CARTLY_RETURN_IF_ERROR(ensure(home));
  // Before the collections are made afresh: a missing one may be waiting in
  // its stage.
  for (Collection c : {Collection::kCache, Collection::kOriginal}) {
    const Uri& dir = c == Collection::kCache ? cacheDir : originalDir;
    if (Status recovered = recoverSwap(home, dir, collectionName(c), *fs); !recovered) {
      return fail(errorf("error opening DB {}: {}", dir.string(), recovered.error()));
    }
  }
  for (const Uri* dir : {&cacheDir, &originalDir, &queueDir}) CARTLY_RETURN_IF_ERROR(ensure(*dir));

  // Temporaries of writes that a crash interrupted: their targets still hold
  // the previous content, so they are only clutter.
  if (Result<std::vector<std::string>> entries = list(home); entries) {
    for (const std::string& entry : *entries) {
      if (!entry.starts_with(kTempPrefix)) continue;
      Result<Uri> leftover = child(home, entry);
      if (!leftover) continue;
      // A folder too: the record of a change being set aside.
      if (Status removed = removeTree(*leftover, *fs); !removed) {
        logf("removing leftover {}: {}", leftover->string(), removed.error());
      }
    }
  } else {
    logf("looking for leftovers in {}: {}", home.string(), entries.error());
  }

  // A database made before its files were created private, or copied in
  // with looser modes, is made private now; one the user can't change keeps
  // working as it is.
  std::vector<std::string> folders{home.path(), cacheDir.path(), originalDir.path(),
                                   queueDir.path()};
  if (Result<Uri> damaged = child(home, kDamaged); damaged) folders.push_back(damaged->path());
  for (const std::string& folder : folders) {
    if (keepPrivate(*fs, folder) != 0 && errno != ENOENT) {
      logf("making {} private: {}", folder, std::strerror(errno));
    }
  }

  std::map<Collection, AppStorageDb::Index> indexes;
  CARTLY_ASSIGN_OR_RETURN(indexes[Collection::kCache], AppStorageDb::loadIndex(cacheDir));
  CARTLY_ASSIGN_OR_RETURN(indexes[Collection::kOriginal], AppStorageDb::loadIndex(originalDir));

  std::map<Collection, Uri> containers{{Collection::kCache, cacheDir},
                                       {Collection::kOriginal, originalDir}};
  return std::shared_ptr<AppStorageDb>(new AppStorageDb(name, home, std::move(containers), queueDir,
                                                        std::move(indexes),
                                                        newUlidSource(nowNanos()), std::move(fs)));
}

Result<AppStorageDb::Index> AppStorageDb::loadIndex(const Uri& dir) {
  Result<bool> listable = canList(dir);
  if (!listable || !*listable) {
    return fail(errorf("corrupt database; {} should be a directory", dir.string()));
  }
  CARTLY_ASSIGN_OR_RETURN(std::vector<std::string> names, list(dir));
  Index index;
  for (std::string& fileName : names) {
    size_t dot = fileName.find('.');
    if (dot == std::string::npos) continue;
    std::string key;
    if (isShortenedFileName(fileName)) {
      // The name is only whole inside the file. A damaged one stays out of
      // the index; Lists reports it and the next Replace rewrites it.
      Result<Uri> object = child(dir, fileName);
      Result<List> read = object ? readList(*object) : Result<List>(fail(object.error()));
      if (!read) continue;
      key = listKey(*read);
    } else {
      key = decodeListName(std::string_view(fileName).substr(dot + 1));
    }
    std::string id = fileName.substr(0, dot);
    index[std::move(key)] = IndexEntry{std::move(id), std::move(fileName)};
  }
  return index;
}

Result<List> AppStorageDb::readList(const Uri& object, bool* damaged) {
  CARTLY_ASSIGN_OR_RETURN(std::string data, readFile(object));
  Result<List> parsed = parseList(data);
  if (!parsed) {
    if (damaged != nullptr) *damaged = true;
    return fail(errorf("error unmarshalling {}: {}", object.string(), parsed.error()));
  }
  return parsed;
}

Result<std::string> AppStorageDb::newId() {
  CARTLY_ASSIGN_OR_RETURN(Ulid id, entropy_.next());
  return id.string();
}

Status AppStorageDb::writeAtomically(const Uri& dir, const Uri& target, std::string_view data) {
  // Unique within this process (the counter) and across processes (the pid).
  static std::atomic<uint64_t> tempCounter{0};
  std::string tempName = fmt::format("{}{}-{:x}", kTempPrefix, ::getpid(), ++tempCounter);
  Result<Uri> temp = child(home_, tempName);
  if (!temp) {
    return fail(errorf("getting item storage for {}: {}", location(home_, tempName), temp.error()));
  }
  Result<Writer> out = writer(*temp, *fs_);
  if (!out) return fail(errorf("error opening URI {}: {}", target.string(), out.error()));

  auto discard = [&](Error err) -> Status {
    if (Status closed = out->close(); !closed) {
      // The descriptor is gone either way; the removal below is what counts.
    }
    if (Status removed = deleteUri(*temp, *fs_); !removed) {
      logf("removing temporary {}: {}", temp->string(), removed.error());
    }
    return fail(std::move(err));
  };

  Writer::WriteResult written = out->write(data);
  if (!written.status) {
    if (written.written == 0) {
      return discard(errorf("error writing to {}: {}", target.string(), written.status.error()));
    }
    return discard(errorf("expected to write {} bytes to {}; wrote {}: {}", data.size(),
                          target.string(), written.written, written.status.error()));
  }
  // Without the flush, a power loss after the rename could leave the name
  // pointing at an empty file. A failed close can mean the data never fully
  // reached the file; such a file must not replace a whole one.
  if (Status synced = out->sync(); !synced) {
    return discard(errorf("error writing to {}: {}", target.string(), synced.error()));
  }
  if (Status closed = out->close(); !closed) {
    return discard(errorf("error writing to {}: {}", target.string(), closed.error()));
  }
  if (Status moved = moveUri(*temp, target, *fs_); !moved) {
    return discard(errorf("error writing to {}: {}", target.string(), moved.error()));
  }
  if (Status synced = syncListable(dir, *fs_); !synced) {
    return fail(errorf("error writing to {}: {}", target.string(), synced.error()));
  }
  return {};
}

}  // namespace cartly
