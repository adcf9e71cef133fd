// The store's behaviour and race suites over the app-storage database.
#include "storage/appstorage/appstoragedb.h"
#include "store_suite.h"

namespace cartly::testing_store {

INSTANTIATE_TEST_SUITE_P(AppStorage, StoreSuite,
                         ::testing::Values(DBFactory{
                             "AppStorageDB",
                             [](const std::string& dir) -> std::shared_ptr<DB> {
                               auto db = NewAppStorageDB("file://" + dir, "cartly-db");
                               EXPECT_TRUE(db) << db.error().message();
                               return db ? *db : nullptr;
                             }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace cartly::testing_store
