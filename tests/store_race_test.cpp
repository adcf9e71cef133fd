// The store's behaviour and race suites over the in-memory database.
#include "store_suite.h"
#include "sync/volatile_memory_db.h"

namespace cartly::testing_store {

INSTANTIATE_TEST_SUITE_P(InMemory, StoreSuite,
                         ::testing::Values(DbFactory{"VolatileMemoryDB",
                                                     [](const std::string&) -> std::shared_ptr<Db> {
                                                       return newVolatileMemoryDb("cartly-db");
                                                     }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace cartly::testing_store
