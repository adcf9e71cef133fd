# The document-store list database and the command-line dump.
cartly_gtest(NAME marldb_test SOURCES marldb_test.cpp LIBS cartly_marldb TSAN)
# End to end: runs the built program against the fake Mealie server. The
# program exists only with the window.
cartly_gtest(NAME dump_test SOURCES dump_test.cpp LIBS cartly_fakes cartly_marldb GUI
             LABELS net)
if(TARGET dump_test)
  target_compile_definitions(dump_test PRIVATE CARTLY_BINARY="$<TARGET_FILE:cartly>")
  add_dependencies(dump_test cartly)
endif()
