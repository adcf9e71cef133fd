// The fixture of the document-store database's tests: a temporary directory
// for the database "cartly-db", and a way to plant raw documents in it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lists/lists.h"
#include "marl/db.h"
#include "storage/marl_db/marl_db.h"
#include "test_files.h"
#include "testing/temp_dir.h"

namespace cartly::testing_marl_db {

namespace fs = std::filesystem;
using testfiles::readFile;
using testfiles::writeFile;

inline List list(std::string name, std::string group, int64_t id, std::vector<Item> items) {
  List l;
  l.name = std::move(name);
  l.group = std::move(group);
  l.id = id;
  l.items = std::move(items);
  return l;
}

// A list of a current server: details on the list and on two of its items,
// one with every member set (a fractional quantity, a stamp, escapes and
// text outside ASCII), one with every member empty; and an item without
// details between them.
inline List withDetails(std::string name) {
  List l = list(std::move(name), "Home", 3,
                {{"Dairy", "milk", 2, true}, {"", "salt", 1, false}, {"", "pepper", 0, false}});
  l.details = ListDetails{"u-1", "2024-05-01T10:00:00.123", "m-1"};
  l.items[0].details =
      ItemDetails{"i-1", 1.75, "semi\n", "u", "f", "l", 3, "2024-05-01T10:00:00.123456 é"};
  l.items[2].details = ItemDetails{};
  return l;
}

class MarlDbTest : public ::testing::Test {
 protected:
  std::shared_ptr<MarlDb> open() {
    auto db = newMarlDb(dir_);
    EXPECT_TRUE(db) << db.error().message();
    return db ? *db : nullptr;
  }

  // How many entries the queue holds: its file has one record per line.
  size_t queued() const {
    std::string records = readFile(fs::path(dir_) / "queue.coll");
    return static_cast<size_t>(std::count(records.begin(), records.end(), '\n'));
  }

  // The queue entries kept aside in "damaged", read from its file (none when
  // there is no such file).
  std::vector<marl::Json> keptAside() const {
    std::vector<marl::Json> out;
    std::istringstream in(readFile(fs::path(dir_) / "damaged.coll"));
    for (std::string line; std::getline(in, line);) {
      auto entry = marl::decodeObject(line);
      EXPECT_TRUE(entry) << line;
      if (entry) out.push_back(std::move(*entry));
    }
    return out;
  }

  // Closes `db`, runs `plant` on the marl database of the same directory (to
  // put raw documents where the list database would never write them) and
  // opens `db` again.
  void plantRaw(std::shared_ptr<MarlDb>& db, const std::function<void(marl::Db&)>& plant) {
    ASSERT_TRUE(db->close());
    db.reset();
    auto raw = marl::open(dir_);
    ASSERT_TRUE(raw) << raw.error().message();
    plant(*raw);
    ASSERT_TRUE(raw->close());
    db = open();
    ASSERT_TRUE(db);
  }

  testing::TempDir tmp_{"marldb-test-"};
  fs::path root_ = tmp_.path();
  std::string dir_ = (root_ / "cartly-db").string();
};

}  // namespace cartly::testing_marl_db
