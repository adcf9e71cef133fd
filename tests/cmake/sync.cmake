# The sync engine: in-memory database, merge, offline client, store and loop.
cartly_gtest(NAME merge_test SOURCES merge_test.cpp LIBS cartly_sync)
cartly_gtest(NAME volitilememorydb_test SOURCES volitilememorydb_test.cpp LIBS cartly_sync TSAN)
cartly_gtest(NAME store_test SOURCES store_test.cpp LIBS cartly_sync cartly_fakes TSAN)
# The store's suites, over the in-memory database (tests/store_suite.h holds them).
cartly_gtest(NAME store_race_test SOURCES store_race_test.cpp LIBS cartly_sync cartly_fakes TSAN)
