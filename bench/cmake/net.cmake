# Lists over the fake server against bare libcurl loops of the same requests.
cartly_bench(NAME bench_net SOURCES net_bench.cpp LIBS cartly_net cartly_fake_mealie CURL::libcurl)
# A synchronisation's reads against the fake's current-Mealie mode, cold and warm, against bare libcurl.
cartly_bench(NAME bench_modern SOURCES modern_bench.cpp LIBS cartly_net cartly_fake_mealie CURL::libcurl)
# An idle window's live poll against a page re-reading its open list, and a change's way to the store.
cartly_bench(NAME bench_live_poll SOURCES live_poll_bench.cpp LIBS cartly_net cartly_fake_mealie CURL::libcurl)
