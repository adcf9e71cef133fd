# Store::Save over the app-storage database against plain write-temp-and-rename, and PopAll.
cartly_bench(NAME bench_appstorage SOURCES ${CMAKE_SOURCE_DIR}/bench/appstorage_bench.cpp
             LIBS cartly_appstorage cartly_sync)
