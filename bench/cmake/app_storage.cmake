# Store::save over the app-storage database against plain write-temp-and-rename, and popAll.
cartly_bench(NAME bench_app_storage SOURCES ${CMAKE_SOURCE_DIR}/bench/app_storage_bench.cpp
             LIBS cartly_app_storage cartly_sync cartly_test_support)
