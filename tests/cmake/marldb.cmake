# The document-store list database.
cartly_gtest(NAME marldb_test SOURCES ${CMAKE_SOURCE_DIR}/tests/marldb_test.cpp LIBS cartly_marldb
             TSAN)
