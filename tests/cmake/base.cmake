# Errors, wrapping and the logger.
cartly_gtest(NAME error_test SOURCES ${CMAKE_SOURCE_DIR}/tests/error_test.cpp LIBS cartly_base)
