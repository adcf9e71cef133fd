// What both databases keep on disk is their user's alone: folders 0700 and
// files 0600 when they are made, and a database left with looser modes (made
// by an older version, or copied in) is made private when it is opened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "storage/app_storage/app_storage_db.h"
#include "storage/marl_db/marl_db.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

namespace fs = std::filesystem;

struct Kind {
  std::string name;
  // Opens the database in `dir` and gives the folder that holds its files.
  std::function<std::shared_ptr<Db>(const fs::path& dir)> open;
  fs::path home;  // relative to `dir`
};

void PrintTo(const Kind& k, std::ostream* os) {
  *os << k.name;
}

class PrivateFilesTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Every folder and file under the database's home, with its permission bits.
  std::map<std::string, unsigned> modes() const {
    std::map<std::string, unsigned> out;
    const fs::path home = dir_ / GetParam().home;
    out["."] = mode(home);
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      out[fs::relative(entry.path(), home).string()] = mode(entry.path());
    }
    return out;
  }
  static unsigned mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  void expectPrivate() {
    for (const auto& [path, bits] : modes()) {
      const bool folder = fs::is_directory(dir_ / GetParam().home / path);
      EXPECT_EQ(bits, folder ? 0700u : 0600u) << path;
    }
  }

  testing::TempDir tmp_{"private-files-"};
  fs::path dir_ = tmp_.path();
};

TEST_P(PrivateFilesTest, FoldersAndFilesAreTheUsersAloneFromTheStartAndAfterReopening) {
  List groceries = newList("Groceries");
  groceries.items.push_back(Item{.text = "Eggs", .quantity = 1});
  {
    auto db = GetParam().open(dir_);
    ASSERT_NE(db, nullptr);
    auto cache = db->store(Collection::kCache, groceries);
    auto original = db->store(Collection::kOriginal, newList("Groceries"));
    ASSERT_TRUE(cache && original);
    ASSERT_TRUE(db->queue(*cache, *original));
  }
  EXPECT_GE(modes().size(), 4u);
  expectPrivate();

  // As an older version left them: readable by everyone.
  for (const auto& [path, bits] : modes()) {
    const fs::path p = dir_ / GetParam().home / path;
    fs::permissions(p, fs::is_directory(p) ? fs::perms(0755) : fs::perms(0644));
  }
  {
    auto db = GetParam().open(dir_);
    ASSERT_NE(db, nullptr);
    auto read = db->get(Collection::kCache, "Groceries");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->items, groceries.items);
  }
  expectPrivate();
}

INSTANTIATE_TEST_SUITE_P(Databases, PrivateFilesTest,
                         ::testing::Values(Kind{"AppStorageDB",
                                                [](const fs::path& dir) -> std::shared_ptr<Db> {
                                                  auto db = newAppStorageDb(
                                                      "file://" + dir.string(), "cartly-db");
                                                  EXPECT_TRUE(db) << db.error().message();
                                                  return db ? std::shared_ptr<Db>(*db) : nullptr;
                                                },
                                                "cartly-db"},
                                           Kind{"MarlDB",
                                                [](const fs::path& dir) -> std::shared_ptr<Db> {
                                                  auto db = newMarlDb((dir / "cartly-db").string());
                                                  EXPECT_TRUE(db) << db.error().message();
                                                  return db ? std::shared_ptr<Db>(*db) : nullptr;
                                                },
                                                "cartly-db"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cartly
