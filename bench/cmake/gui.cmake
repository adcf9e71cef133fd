# The window: ticking with many items, and the start-up program that
# bench/scripts/gui_startup.sh times against a minimal Qt program.
if(CARTLY_GUI)
  cartly_bench(NAME bench_gui_items SOURCES gui_items_bench.cpp LIBS cartly_gui)
  # Opening the item editor and saving from it, over the real store on disk.
  cartly_bench(NAME bench_gui_editor SOURCES gui_editor_bench.cpp LIBS cartly_gui)
  # Every action in the real window over the real store on disk, input to
  # repaint, at 1,000, 10,000 and 100,000 items.
  cartly_bench(NAME bench_gui_window SOURCES gui_window_bench.cpp LIBS cartly_gui Qt6::Test)
  # The UI thread's share of a live poll that brings a tick in 10,000 items, over the real store on disk.
  cartly_bench(NAME bench_gui_live_poll SOURCES gui_live_poll_bench.cpp LIBS cartly_gui cartly_fake_mealie)
  # Adding a list or an item, a tick, undo and the end of a synchronisation
  # of a 100,000-item household, in the real window over its store on a disk
  # whose every fsync takes 200 ms.
  cartly_bench(NAME bench_gui_slow_disk SOURCES gui_slow_disk_bench.cpp
               LIBS cartly_gui cartly_app_storage cartly_fake_client Qt6::Test)
  add_executable(gui_startup_probe EXCLUDE_FROM_ALL gui_startup_main.cpp)
  target_link_libraries(gui_startup_probe PRIVATE cartly_gui)
  add_dependencies(benches gui_startup_probe)
endif()
