# Errors, wrapping and the logger.
cartly_gtest(NAME error_test SOURCES ${CMAKE_SOURCE_DIR}/tests/error_test.cpp LIBS cartly_base)
# The fault-injecting file system the databases' fault tests use.
cartly_gtest(NAME fault_fs_test SOURCES ${CMAKE_SOURCE_DIR}/tests/fault_fs_test.cpp
             LIBS cartly_fault_fs)
