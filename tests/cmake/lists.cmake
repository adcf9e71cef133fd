# Records, item order and the list JSON form.
cartly_gtest(NAME lists_test SOURCES ${CMAKE_SOURCE_DIR}/tests/lists_test.cpp LIBS cartly_lists TSAN)
