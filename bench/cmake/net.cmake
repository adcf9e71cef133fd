# Lists over the fake server against bare libcurl loops of the same requests.
cartly_bench(NAME bench_net
             SOURCES net_bench.cpp ${CMAKE_SOURCE_DIR}/tests/fakes/fake_mealie.cpp
             LIBS cartly_net cartly_lists PkgConfig::HTTPLIB CURL::libcurl)
target_include_directories(bench_net PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakes)
