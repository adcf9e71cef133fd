# Store::Save with the loop idle vs. while a synchronisation waits on the server.
cartly_bench(NAME bench_store SOURCES store_bench.cpp LIBS cartly_sync cartly_fake_client)
