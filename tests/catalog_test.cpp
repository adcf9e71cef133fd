// The server's units, foods and labels: read by the client from the fake in
// its v1 and v2 modes (never from a 0.5 server), and kept in the cache file.
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/catalog_cache.h"
#include "net/sign_in.h"
#include "testing/fake_mealie.h"
#include "testing/temp_dir.h"

namespace cartly {
namespace {

using ::testing::ElementsAre;

constexpr const char* kToken = "long-lived-token-0123456789";

std::vector<std::string> requestLines(const FakeMealie& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) {
    out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
  }
  return out;
}

class CatalogClientTest : public ::testing::TestWithParam<MealieApi> {};

TEST_P(CatalogClientTest, ReadsUnitsFoodsAndLabelsByNameAPageAtATime) {
  FakeMealie server(0, GetParam());
  server.addToken(kToken);
  std::string dairy = server.addLabel("Dairy");
  server.addLabel("Bakery");
  server.addUnit("teaspoon", "teaspoons", "tsp");
  std::string gram = server.addUnitWith({{"name", "gram"},
                                         {"abbreviation", "g"},
                                         {"pluralAbbreviation", "gs"},
                                         {"useAbbreviation", true},
                                         {"fraction", false}});
  // One more than a page holds.
  for (int i = 0; i < 1000; ++i) server.addFood(fmt::format("food {:04}", i));
  std::string milk = server.addFood("milk", "milks", dairy);
  auto client = *signIn({.serverUrl = server.url(), .password = kToken});
  // Before any list request the client doesn't know which server it is.
  EXPECT_FALSE(client->catalog());
  EXPECT_EQ(server.requestCount(), 0u);
  ASSERT_TRUE(client->lists());
  server.clearRequests();

  auto catalog = client->catalog();
  ASSERT_TRUE(catalog) << catalog.error().message();
  EXPECT_THAT(
      requestLines(server),
      ElementsAre("GET /api/units?orderBy=name&orderDirection=asc&page=1&perPage=1000",
                  "GET /api/foods?orderBy=name&orderDirection=asc&page=1&perPage=1000",
                  "GET /api/foods?orderBy=name&orderDirection=asc&page=2&perPage=1000",
                  "GET /api/groups/labels?orderBy=name&orderDirection=asc&page=1&perPage=1000"));
  ASSERT_EQ(catalog->units.size(), 2u);
  EXPECT_EQ(catalog->units[0], (CatalogUnit{.id = gram,
                                            .name = "gram",
                                            .abbreviation = "g",
                                            .pluralAbbreviation = "gs",
                                            .useAbbreviation = true,
                                            .fraction = false}));
  EXPECT_EQ(catalog->units[1].pluralName, "teaspoons");
  EXPECT_TRUE(catalog->units[1].fraction);
  ASSERT_EQ(catalog->foods.size(), 1001u);
  EXPECT_EQ(catalog->foods[0].name, "food 0000");
  EXPECT_EQ(catalog->foods[1000],
            (CatalogFood{.id = milk, .name = "milk", .pluralName = "milks", .labelId = dairy}));
  ASSERT_EQ(catalog->labels.size(), 2u);
  EXPECT_EQ(catalog->labels[0].name, "Bakery");
  EXPECT_EQ(catalog->labels[1], (CatalogLabel{.id = dairy, .name = "Dairy"}));
}

INSTANTIATE_TEST_SUITE_P(Versions, CatalogClientTest,
                         ::testing::Values(MealieApi::kV1, MealieApi::kV2), [](const auto& info) {
                           return info.param == MealieApi::kV1 ? "v1" : "v2";
                         });

TEST(CatalogClientTest05, AnOriginalServerIsNeverAsked) {
  FakeMealie server;
  server.addToken(kToken);
  auto client = *signIn({.serverUrl = server.url(), .password = kToken});
  EXPECT_FALSE(client->catalog());
  ASSERT_TRUE(client->lists());
  server.clearRequests();
  auto catalog = client->catalog();
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error().message(), "the server keeps no units, foods or labels");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CatalogCacheTest, RoundTripPrivateFileAndWhatIsNotACatalog) {
  testing::TempDir dir("cartly-catalog-");
  const std::string path = (dir.path() / "cartly-catalog.json").string();
  auto missing = readCatalogCache(path);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  Catalog catalog{.units = {{.id = "u",
                             .name = "gram",
                             .pluralName = "grams",
                             .abbreviation = "g",
                             .pluralAbbreviation = "gs",
                             .useAbbreviation = true,
                             .fraction = false}},
                  .foods = {{.id = "f", .name = "Crème fraîche", .pluralName = "", .labelId = "l"}},
                  .labels = {{.id = "l", .name = "Dairy \"cold\""}}};
  ASSERT_TRUE(writeCatalogCache(path, catalog));
  ASSERT_TRUE(writeCatalogCache(path, catalog));  // replaces
  auto read = readCatalogCache(path);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, catalog);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  for (const char* text : {"", "{", "[]", "{\"version\":2,\"units\":[]}"}) {
    SCOPED_TRACE(text);
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_FALSE(readCatalogCache(path));
  }
  EXPECT_FALSE(writeCatalogCache((dir.path() / "gone" / "catalog.json").string(), catalog));
}

}  // namespace
}  // namespace cartly
