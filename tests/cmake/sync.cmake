# The sync engine: in-memory database, merge, offline client, store and loop.
cartly_gtest(NAME merge_test SOURCES merge_test.cpp LIBS cartly_sync)
cartly_gtest(NAME volitilememorydb_test SOURCES volitilememorydb_test.cpp LIBS cartly_sync TSAN)
