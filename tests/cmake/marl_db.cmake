# The document-store list database.
cartly_gtest(NAME marl_db_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marl_db_test.cpp LIBS cartly_marl_db
             cartly_test_support TSAN)
cartly_gtest(NAME marl_db_queue_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marl_db_queue_test.cpp
             LIBS cartly_marl_db cartly_test_support TSAN)
# The store's suites (tests/store_suite.h) over this database.
cartly_gtest(NAME marl_db_store_test
             SOURCES ${CMAKE_SOURCE_DIR}/tests/marl_db_store_test.cpp ${STORE_SUITE_SOURCES}
             LIBS cartly_marl_db cartly_fake_client cartly_test_support cartly_list_shorthand TSAN)
# What it can't store or read: refused lists, queued changes that no longer
# resolve, damaged folders (and the built program's strict open of them).
cartly_gtest(NAME marl_db_damage_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marl_db_damage_test.cpp
             LIBS cartly_marl_db cartly_test_support)
if(TARGET marl_db_damage_test)
  target_compile_definitions(marl_db_damage_test PRIVATE CARTLY_BINARY="$<TARGET_FILE:cartly>")
  add_dependencies(marl_db_damage_test cartly)
endif()
# A file system failing at every write, fsync, rename and unlink in turn.
cartly_gtest(NAME marl_db_fault_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marl_db_fault_test.cpp
             LIBS cartly_marl_db cartly_fault_fs cartly_test_support)
