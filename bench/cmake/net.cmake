# Lists over the fake server against bare libcurl loops of the same requests.
cartly_bench(NAME bench_net SOURCES net_bench.cpp LIBS cartly_net cartly_fake_mealie CURL::libcurl)
