# Lists over the fake server against bare libcurl loops of the same requests.
cartly_bench(NAME bench_net SOURCES net_bench.cpp LIBS cartly_net cartly_fake_mealie CURL::libcurl)
# A synchronisation's reads against the fake's current-Mealie mode, cold and warm, against bare libcurl.
cartly_bench(NAME bench_modern SOURCES modern_bench.cpp LIBS cartly_net cartly_fake_mealie CURL::libcurl)
