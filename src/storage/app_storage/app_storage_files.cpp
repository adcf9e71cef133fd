// The app-storage database's files read and written whole: whether a list
// can be stored exactly, reading a file or a list, new identifiers, and the
// atomic write every file goes through. The database opens in
// app_storage_open.cpp; the operations of the contract are in
// app_storage_db.cpp, its queue in app_storage_queue.cpp, the changes set
// aside in app_storage_set_aside.cpp and the swap of Replace in
// app_storage_swap.cpp.
#include "storage/app_storage/app_storage_files.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/atomic_write.h"
#include "lists/utf8.h"
#include "storage/app_storage/app_storage_db.h"

namespace cartly {

namespace {

// The system call of each step, as the messages of uri_storage.h name it.
std::string_view callName(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::kCreate:
    case ReplaceStep::kOpenFolder:
      return "open";
    case ReplaceStep::kWrite:
      return "write";
    case ReplaceStep::kClose:
      return "close";
    case ReplaceStep::kRename:
      return "rename";
    case ReplaceStep::kFlush:
    case ReplaceStep::kFlushFolder:
      break;
  }
  return "fsync";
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

Result<std::string> readFile(const Uri& file, FileSystem& fs) {
  Result<Reader> in = reader(file, fs);
  if (!in) return fail(errorf("error accessing URI {}: {}", file.string(), in.error()));
  Result<std::string> data = in->readAll();
  if (!data) return fail(errorf("error reading object {}: {}", file.string(), data.error()));
  return data;
}

std::string location(const Uri& dir, std::string_view name) {
  return fmt::format("{}/{}", dir.string(), name);
}

Result<List> AppStorageDb::readList(const Uri& object, FileSystem& fs, bool* damaged) {
  CARTLY_ASSIGN_OR_RETURN(std::string data, readFile(object, fs));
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
  auto words = [&](const ReplaceFailure& failure) -> Error {
    if (failure.step == ReplaceStep::kCreate) {
      return errorf("error opening URI {}: {}", target.string(),
                    fileError("open", failure.path, failure.err));
    }
    if (failure.step == ReplaceStep::kWrite && failure.written > 0) {
      return errorf("expected to write {} bytes to {}; wrote {}: {}", data.size(), target.string(),
                    failure.written, fileError("write", failure.path, failure.err));
    }
    std::string path = failure.path;
    if (failure.step == ReplaceStep::kRename) path += " " + target.path();
    return errorf("error writing to {}: {}", target.string(),
                  fileError(callName(failure.step), path, failure.err));
  };
  return writeFileAtomically(*fs_, temp->path(), target.path(), dir.path(), data, words);
}

}  // namespace cartly
