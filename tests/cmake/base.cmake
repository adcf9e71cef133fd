# Errors, wrapping and the logger.
cartly_gtest(NAME error_test SOURCES ${CMAKE_SOURCE_DIR}/tests/error_test.cpp LIBS cartly_base cartly_test_support)
# The test support itself: log capture, temporary directories, list shorthand.
cartly_gtest(NAME test_support_test SOURCES ${CMAKE_SOURCE_DIR}/tests/test_support_test.cpp
             LIBS cartly_test_support cartly_list_shorthand)
# The fault-injecting file system the databases' fault tests use.
cartly_gtest(NAME fault_fs_test SOURCES ${CMAKE_SOURCE_DIR}/tests/fault_fs_test.cpp
             LIBS cartly_fault_fs cartly_test_support)
# The database folder's lock.
cartly_gtest(NAME folder_lock_test SOURCES ${CMAKE_SOURCE_DIR}/tests/folder_lock_test.cpp
             LIBS cartly_base cartly_test_support)
# Replacing a file whole: its calls in order, and a failure at each.
cartly_gtest(NAME atomic_write_test SOURCES ${CMAKE_SOURCE_DIR}/tests/atomic_write_test.cpp
             LIBS cartly_base cartly_fault_fs cartly_test_support)
