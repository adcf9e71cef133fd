cartly_bench(NAME bench_lists SOURCES ${CMAKE_SOURCE_DIR}/bench/lists_bench.cpp LIBS cartly_lists)
