# marl against SQLite holding the same JSON text, and against simdjson and cp.
find_package(SQLite3 REQUIRED)
find_package(simdjson REQUIRED)
cartly_bench(NAME bench_marl SOURCES ${CMAKE_CURRENT_LIST_DIR}/../marl_bench.cpp
             LIBS marl SQLite::SQLite3 simdjson::simdjson cartly_test_support)
