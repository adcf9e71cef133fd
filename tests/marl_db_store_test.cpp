// The store's behaviour and race suites over the document-store database.
#include "storage/marl_db/marl_db.h"
#include "store_suite.h"

namespace cartly::testing_store {

// Runs the parameterized StoreSuite on databases from newMarlDb, each in a subdirectory of the
// path the suite passes in; a failed open records a test failure and yields a null pointer.
INSTANTIATE_TEST_SUITE_P(Marl, StoreSuite,
                         ::testing::Values(DbFactory{
                             "MarlDB",
                             [](const std::string& dir) -> std::shared_ptr<Db> {
                               auto db = newMarlDb(dir + "/cartly-db");
                               EXPECT_TRUE(db) << db.error().message();
                               return db ? *db : nullptr;
                             }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace cartly::testing_store
