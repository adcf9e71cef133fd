# The document-store list database.
cartly_gtest(NAME marldb_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_test.cpp LIBS cartly_marldb
             TSAN)
cartly_gtest(NAME marldb_queue_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_queue_test.cpp
             LIBS cartly_marldb TSAN)
# The store's suites (tests/store_suite.h) over this database.
cartly_gtest(NAME marldb_store_test
             SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_store_test.cpp ${STORE_SUITE_SOURCES}
             LIBS cartly_marldb cartly_fake_client TSAN)
