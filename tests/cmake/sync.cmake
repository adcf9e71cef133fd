# The sync engine: in-memory database, merge, offline client, store and loop.
set(SYNC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
cartly_gtest(NAME merge_test SOURCES ${SYNC_TEST_DIR}/merge_test.cpp LIBS cartly_sync)
cartly_gtest(NAME volatilememorydb_test SOURCES ${SYNC_TEST_DIR}/volatilememorydb_test.cpp
             LIBS cartly_sync TSAN)
cartly_gtest(NAME store_test SOURCES ${SYNC_TEST_DIR}/store_test.cpp
             LIBS cartly_sync cartly_fake_client TSAN)
# The store's suites, over the in-memory database (tests/store_suite.h holds them).
cartly_gtest(NAME store_race_test SOURCES ${SYNC_TEST_DIR}/store_race_test.cpp
             LIBS cartly_sync cartly_fake_client TSAN)
