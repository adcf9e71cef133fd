# The sync engine: in-memory database, merge, offline client, store and loop.
set(SYNC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
cartly_gtest(NAME merge_test SOURCES ${SYNC_TEST_DIR}/merge_test.cpp LIBS cartly_sync cartly_list_shorthand)
cartly_gtest(NAME volatile_memory_db_test SOURCES ${SYNC_TEST_DIR}/volatile_memory_db_test.cpp
             LIBS cartly_sync TSAN)
cartly_gtest(NAME store_test SOURCES ${SYNC_TEST_DIR}/store_test.cpp
             LIBS cartly_sync cartly_fake_client TSAN)
# The store's suites (fixture in tests/store_suite.h), linked into one test per
# database; the app_storage and marl_db fragments use them too.
set(STORE_SUITE_SOURCES ${SYNC_TEST_DIR}/store_suite_behaviour.cpp
                        ${SYNC_TEST_DIR}/store_suite_races.cpp)
# The suites over the in-memory database.
cartly_gtest(NAME store_race_test SOURCES ${SYNC_TEST_DIR}/store_race_test.cpp ${STORE_SUITE_SOURCES}
             LIBS cartly_sync cartly_fake_client cartly_test_support cartly_list_shorthand TSAN)
# A synchronisation with current Mealie (the fake's v2 mode) cut at each write
# to either database on disk, then run again: every change lands once.
cartly_gtest(NAME sync_crash_test SOURCES ${SYNC_TEST_DIR}/sync_crash_test.cpp
             LIBS cartly_sync cartly_net cartly_app_storage cartly_marl_db cartly_fault_fs
                  cartly_fake_mealie cartly_test_support)
# A server list the client can't take keeps its copies; the others go on.
cartly_gtest(NAME sync_hostile_test SOURCES ${SYNC_TEST_DIR}/sync_hostile_test.cpp
             LIBS cartly_sync cartly_net cartly_app_storage cartly_marl_db cartly_fake_mealie
                  cartly_test_support)
# Both databases keep their folders and files for their user alone.
cartly_gtest(NAME private_files_test SOURCES ${SYNC_TEST_DIR}/private_files_test.cpp
             LIBS cartly_app_storage cartly_marl_db cartly_test_support)
# A change set aside keeps its lists in both databases on disk, and can be
# tried again or discarded.
cartly_gtest(NAME set_aside_test SOURCES ${SYNC_TEST_DIR}/set_aside_test.cpp
             LIBS cartly_app_storage cartly_marl_db cartly_test_support cartly_list_shorthand)
# The store's writer thread: saves in order behind the caller, seen by reads
# and synchronisations, stored by bye.
cartly_gtest(NAME store_write_behind_test SOURCES ${SYNC_TEST_DIR}/store_write_behind_test.cpp
             LIBS cartly_sync cartly_fake_client TSAN)
