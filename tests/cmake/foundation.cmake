# Records, item order, errors, logger and the command line.
cartly_gtest(NAME lists_test SOURCES ${CMAKE_SOURCE_DIR}/tests/lists_test.cpp LIBS cartly_lists TSAN)
cartly_gtest(NAME error_test SOURCES ${CMAKE_SOURCE_DIR}/tests/error_test.cpp LIBS cartly_lists)
cartly_gtest(NAME flags_test SOURCES ${CMAKE_SOURCE_DIR}/tests/flags_test.cpp
             ${CMAKE_SOURCE_DIR}/src/flags.cpp LIBS cartly_lists)
# Runs of the built program (exit status, standard output and error apart),
# which exists only with the window.
cartly_gtest(NAME flags_cli_test SOURCES ${CMAKE_SOURCE_DIR}/tests/flags_test.cpp
             ${CMAKE_SOURCE_DIR}/src/flags.cpp LIBS cartly_lists GUI)
if(TARGET flags_cli_test)
  target_compile_definitions(flags_cli_test PRIVATE CARTLY_BINARY="$<TARGET_FILE:cartly>")
  add_dependencies(flags_cli_test cartly)
endif()
