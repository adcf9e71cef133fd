# Store::Save with the loop idle vs. while a synchronisation waits on the server.
cartly_bench(NAME bench_store SOURCES store_bench.cpp LIBS cartly_sync cartly_fake_client)
# The merge of a 1,000-item list, by id (current Mealie) vs. by text (0.5).
cartly_bench(NAME bench_merge SOURCES merge_bench.cpp LIBS cartly_sync)
# A synchronisation of 100 lists with 10 queued changes, with and without the
# write that marks them as being sent.
cartly_bench(NAME bench_sync_marker SOURCES sync_marker_bench.cpp
             LIBS cartly_net cartly_marl_db cartly_fake_mealie cartly_test_support)
