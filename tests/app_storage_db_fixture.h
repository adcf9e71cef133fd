// The fixture of the app-storage database's tests: a temporary root with the
// database "cartly-db" under it, and the files it holds.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/app_storage/app_storage_db.h"
#include "testing/temp_dir.h"

namespace cartly::testing_app_storage {

namespace fs = std::filesystem;

inline List named(std::string name, std::vector<std::string> texts = {}, int64_t id = 1) {
  List l{std::move(name), "Home", {}, id};
  for (auto& t : texts) l.items.push_back(Item{"", t, 1, false});
  return l;
}

// A list of a current server: details on the list and on two of its items,
// one with every member set (a fractional quantity, a stamp, escapes and
// text outside ASCII), one with every member empty; and an item without
// details between them.
inline List withDetails(std::string name) {
  List l = named(std::move(name), {"milk", "salt", "pepper"});
  l.details = ListDetails{"5b0c7a1e-0000-4000-8000-000000000001", "2024-05-01T10:00:00.123", "m"};
  l.items[0].details = ItemDetails{
      "0f3e9d2a-0000-4000-8000-000000000002", 1.75, "semi \"skimmed\"\n", "u", "f", "l", 3,
      "2024-05-01T10:00:00.123456 é"};
  l.items[2].details = ItemDetails{};
  return l;
}

class AppStorageDbTest : public ::testing::Test {
 protected:
  // A fresh root each time, as tests that walk a table of cases call
  // TearDown and SetUp between them.
  void SetUp() override { root_ = tmp_.emplace("appstoragedb-").path(); }
  void TearDown() override { tmp_.reset(); }

  std::string rootUri() const { return "file://" + root_.string(); }
  // The URI text of a path below the database home.
  std::string uriOf(const std::string& rel) const { return rootUri() + "/cartly-db/" + rel; }
  fs::path home() const { return root_ / "cartly-db"; }

  std::shared_ptr<AppStorageDb> open() {
    auto db = newAppStorageDb(rootUri(), "cartly-db");
    EXPECT_TRUE(db) << db.error().message();
    return db ? *db : nullptr;
  }

  std::vector<std::string> files(const std::string& dir) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(home() / dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string content(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write(const fs::path& p, const std::string& data) const {
    std::ofstream(p, std::ios::binary) << data;
  }

  static std::vector<std::string> drain(Db& db) {
    std::vector<std::string> seen;
    Status st = db.popAll([&](List c, List) -> Status {
      seen.push_back(c.name);
      return {};
    });
    EXPECT_TRUE(st) << st.error().message();
    return seen;
  }

  std::optional<testing::TempDir> tmp_;
  fs::path root_;
};

}  // namespace cartly::testing_app_storage
