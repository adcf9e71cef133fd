# The command line: its flags, then runs of the built program (exit status,
# standard output and error apart), and the dump end to end against the fake
# Mealie server.
cartly_gtest(NAME flags_test SOURCES ${CMAKE_SOURCE_DIR}/tests/flags_test.cpp LIBS cartly_cli cartly_test_support)
cartly_gtest(NAME flags_cli_test SOURCES ${CMAKE_SOURCE_DIR}/tests/flags_test.cpp LIBS cartly_cli cartly_test_support)
cartly_gtest(NAME dump_test SOURCES ${CMAKE_SOURCE_DIR}/tests/dump_test.cpp
             LIBS cartly_fake_mealie cartly_marl_db cartly_test_support LABELS net)
cartly_gtest(NAME dump_modern_test SOURCES ${CMAKE_SOURCE_DIR}/tests/dump_modern_test.cpp
             LIBS cartly_fake_mealie cartly_net cartly_test_support LABELS net)
cartly_gtest(NAME dump_safety_test SOURCES ${CMAKE_SOURCE_DIR}/tests/dump_safety_test.cpp
             LIBS cartly_fake_mealie cartly_net util cartly_test_support LABELS net)
foreach(t flags_cli_test dump_test dump_modern_test dump_safety_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE CARTLY_BINARY="$<TARGET_FILE:cartly>")
    add_dependencies(${t} cartly)
  endif()
endforeach()
