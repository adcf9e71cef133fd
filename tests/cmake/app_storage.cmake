# The app-storage list database, its URI storage layer and its identifiers.
set(APPSTORAGE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
cartly_gtest(NAME ulid_test SOURCES ${APPSTORAGE_TEST_DIR}/ulid_test.cpp LIBS cartly_app_storage)
cartly_gtest(NAME uri_storage_test SOURCES ${APPSTORAGE_TEST_DIR}/uri_storage_test.cpp
             LIBS cartly_app_storage cartly_fault_fs cartly_test_support)
cartly_gtest(NAME app_storage_db_test SOURCES ${APPSTORAGE_TEST_DIR}/app_storage_db_test.cpp
             LIBS cartly_app_storage cartly_test_support)
cartly_gtest(NAME app_storage_db_files_test SOURCES ${APPSTORAGE_TEST_DIR}/app_storage_db_files_test.cpp
             LIBS cartly_app_storage cartly_test_support)
cartly_gtest(NAME app_storage_crash_test SOURCES ${APPSTORAGE_TEST_DIR}/app_storage_crash_test.cpp
             LIBS cartly_app_storage cartly_test_support)
cartly_gtest(NAME app_storage_thread_test SOURCES ${APPSTORAGE_TEST_DIR}/app_storage_thread_test.cpp
             LIBS cartly_app_storage cartly_test_support TSAN)
# The store's suites (tests/store_suite.h) once more, over this database.
cartly_gtest(NAME app_storage_store_test
             SOURCES ${APPSTORAGE_TEST_DIR}/app_storage_store_test.cpp ${STORE_SUITE_SOURCES}
             LIBS cartly_app_storage cartly_fake_client cartly_test_support cartly_list_shorthand TSAN)
cartly_gtest(NAME app_storage_fault_test SOURCES ${APPSTORAGE_TEST_DIR}/app_storage_fault_test.cpp
             LIBS cartly_app_storage cartly_fault_fs cartly_test_support)
cartly_gtest(NAME app_storage_damage_test SOURCES ${APPSTORAGE_TEST_DIR}/app_storage_damage_test.cpp
             LIBS cartly_app_storage cartly_test_support)
