// Feeds arbitrary bytes to marl as one collection file. Whatever the bytes,
// nothing crashes; a file that opens can be read whole, looked up by id and
// rewritten, and the rewrite reads back as the same documents. Every record
// the reader accepts is written and read back unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "marl/db.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_marl: %s\n", what);
    abort();
  }
}

// Never destroyed, so that the removal at exit can still use it.
const std::string& workDir() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/fuzz-marl-XXXXXX";
    check(mkdtemp(tmpl) != nullptr, "mkdtemp");
    auto* d = new std::string(tmpl);
    std::atexit([] { std::filesystem::remove_all(workDir()); });
    return d;
  }();
  return *dir;
}

bool sameDocs(const std::vector<marl::Document>& a, const std::vector<marl::Document>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!marl::deepEqual(a[i].fields(), b[i].fields())) return false;
  }
  return true;
}

// The reader and the writer agree on every object the reader accepts.
void roundTrip(std::string_view text) {
  auto value = marl::decodeObject(text);
  if (!value) return;
  auto written = marl::encodeJson(*value);
  check(written.has_value(), "a decoded object cannot be written");
  auto back = marl::decodeObject(*written);
  check(back.has_value(), "the writer's text does not read back");
  check(marl::deepEqual(*back, *value), "the value changed on a round trip");
  auto again = marl::encodeJson(*back);
  check(again.has_value() && *again == *written, "the writer is not stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size <= 4096) roundTrip(bytes);

  const std::string& dir = workDir();
  for (auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
  {
    std::ofstream out(dir + "/c.coll", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto db = marl::open(dir);
  if (!db) return 0;
  auto docs = db->query("c").findAll();
  check(docs.has_value(), "a collection that opened cannot be walked");
  for (const auto& d : *docs) {
    auto byId = db->query("c").findById(d.objectId());
    check(byId.has_value() && byId->has_value(), "an indexed document cannot be found");
    check((*byId)->objectId() == d.objectId(), "the index points at another record");
  }
  // A no-op rewrite normalizes the file; it may only fail where a record
  // grows past the line limit, and then nothing changes.
  if (!db->query("c").update(marl::Json::object())) {
    auto still = db->query("c").findAll();
    check(still.has_value() && sameDocs(*still, *docs), "a failed rewrite changed documents");
    (void)db->close();
    return 0;
  }
  (void)db->close();
  auto reopened = marl::open(dir);
  check(reopened.has_value(), "a rewritten collection does not open");
  auto after = reopened->query("c").findAll();
  check(after.has_value() && sameDocs(*after, *docs), "the rewrite changed documents");
  (void)reopened->close();
  return 0;
}
