# The document-store list database and the command-line dump.
cartly_gtest(NAME marldb_test SOURCES marldb_test.cpp LIBS cartly_marldb TSAN)
