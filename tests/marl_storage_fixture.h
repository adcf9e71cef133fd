// The fixture of the marl storage tests: a database in a fresh temporary
// directory that a test can reopen, and checks of the engine's index against
// the bytes of a collection file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marl/db.h"
#include "test_files.h"
#include "testing/temp_dir.h"

namespace marltest {

namespace fs = std::filesystem;

// The names in `dir`, sorted.
inline std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// A record line (without its LF) with the id `id` and the members `rest`
// (each preceded by a comma).
inline std::string record(const std::string& id, const std::string& rest = "") {
  return R"({"_id":")" + id + "\"" + rest + "}";
}

class MarlStorage : public ::testing::Test {
 protected:
  void TearDown() override {
    if (db_) (void)db_->close();
  }

  // Opens (or reopens) the database in dir_.
  marl::Status open() {
    if (db_) {
      (void)db_->close();
      db_.reset();
    }
    auto db = marl::open(dir_);
    if (!db) return cartly::fail(db.error());
    db_.emplace(std::move(*db));
    return {};
  }
  marl::StorageEngine& engine() { return db_->engine(); }
  std::string path(const std::string& name) { return dir_ + "/" + name; }

  // The ids of the collection's documents in stored order.
  std::vector<std::string> ids(const std::string& coll) {
    std::vector<std::string> out;
    auto docs = db_->query(coll).findAll();
    EXPECT_TRUE(docs) << docs.error().message();
    if (docs) {
      for (auto& d : *docs) out.push_back(d.objectId());
    }
    return out;
  }

  // Every index entry designates a record carrying that id, and the index
  // holds the last record of every id in the file.
  void expectIndexMatchesFile(const std::string& coll, const std::string& file) {
    auto index = engine().indexOf(coll);
    ASSERT_TRUE(index);
    std::string bytes = testfiles::readFile(path(file));
    marl::DocIndex want;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
      std::size_t lf = bytes.find('\n', offset);
      if (lf == std::string::npos) lf = bytes.size();
      auto doc = marl::decodeObject(bytes.substr(offset, lf - offset));
      ASSERT_TRUE(doc);
      want[marl::Document(*doc).objectId()] = {offset, static_cast<uint32_t>(lf - offset)};
      offset = lf + 1;
    }
    EXPECT_EQ(*index, want);
  }

  cartly::testing::TempDir tmp_{"marl-storage-"};
  std::string dir_ = tmp_.path().string();
  std::optional<marl::Db> db_;
};

}  // namespace marltest
