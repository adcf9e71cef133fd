# Store::Save with the loop idle vs. while a synchronisation waits on the server.
cartly_bench(NAME bench_store SOURCES store_bench.cpp LIBS cartly_sync cartly_fake_client)
# The merge of a 1,000-item list, by id (current Mealie) vs. by text (0.5).
cartly_bench(NAME bench_merge SOURCES merge_bench.cpp LIBS cartly_sync)
