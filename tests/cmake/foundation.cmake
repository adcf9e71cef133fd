# Records, item order, errors, logger and the command line.
cartly_gtest(NAME lists_test SOURCES ${CMAKE_SOURCE_DIR}/tests/lists_test.cpp LIBS cartly_lists TSAN)
cartly_gtest(NAME error_test SOURCES ${CMAKE_SOURCE_DIR}/tests/error_test.cpp LIBS cartly_lists)
