# The app-storage list database, its URI storage layer and its identifiers.
set(APPSTORAGE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
cartly_gtest(NAME ulid_test SOURCES ${APPSTORAGE_TEST_DIR}/ulid_test.cpp LIBS cartly_appstorage)
cartly_gtest(NAME uristorage_test SOURCES ${APPSTORAGE_TEST_DIR}/uristorage_test.cpp
             LIBS cartly_appstorage)
cartly_gtest(NAME appstoragedb_test SOURCES ${APPSTORAGE_TEST_DIR}/appstoragedb_test.cpp
             LIBS cartly_appstorage)
cartly_gtest(NAME appstoragedb_files_test SOURCES ${APPSTORAGE_TEST_DIR}/appstoragedb_files_test.cpp
             LIBS cartly_appstorage)
cartly_gtest(NAME appstorage_crash_test SOURCES ${APPSTORAGE_TEST_DIR}/appstorage_crash_test.cpp
             LIBS cartly_appstorage)
cartly_gtest(NAME appstorage_thread_test SOURCES ${APPSTORAGE_TEST_DIR}/appstorage_thread_test.cpp
             LIBS cartly_appstorage TSAN)
# The store's suites (tests/store_suite.h) once more, over this database.
cartly_gtest(NAME appstorage_store_test
             SOURCES ${APPSTORAGE_TEST_DIR}/appstorage_store_test.cpp ${STORE_SUITE_SOURCES}
             LIBS cartly_appstorage cartly_fake_client TSAN)
cartly_gtest(NAME appstorage_fault_test SOURCES ${APPSTORAGE_TEST_DIR}/appstorage_fault_test.cpp
             LIBS cartly_appstorage)
cartly_gtest(NAME appstorage_damage_test SOURCES ${APPSTORAGE_TEST_DIR}/appstorage_damage_test.cpp
             LIBS cartly_appstorage)
