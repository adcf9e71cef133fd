# The document-store list database.
cartly_gtest(NAME marldb_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_test.cpp LIBS cartly_marldb
             TSAN)
cartly_gtest(NAME marldb_queue_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_queue_test.cpp
             LIBS cartly_marldb TSAN)
# The store's suites (tests/store_suite.h) over this database.
cartly_gtest(NAME marldb_store_test
             SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_store_test.cpp ${STORE_SUITE_SOURCES}
             LIBS cartly_marldb cartly_fake_client TSAN)
# What it can't store or read: refused lists, queued changes that no longer
# resolve, damaged folders (and the built program's strict open of them).
cartly_gtest(NAME marldb_damage_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_damage_test.cpp
             LIBS cartly_marldb)
if(TARGET marldb_damage_test)
  target_compile_definitions(marldb_damage_test PRIVATE CARTLY_BINARY="$<TARGET_FILE:cartly>")
  add_dependencies(marldb_damage_test cartly)
endif()
# A file system failing at every write, fsync, rename and unlink in turn.
cartly_gtest(NAME marldb_fault_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_fault_test.cpp
             LIBS cartly_marldb cartly_fault_fs)
