# Helpers for test and benchmark fragments (tests/cmake/*.cmake, bench/cmake/*.cmake).
include(GoogleTest)

# cartly_gtest(NAME n SOURCES f... [LIBS l...] [TSAN] [GUI] [ENV K=V...] [LABELS l...] [TIMEOUT s])
#   A GoogleTest binary, each case its own ctest test. TSAN marks threaded tests that the
#   ThreadSanitizer build also runs (label "tsan"); GUI marks tests that need Qt (label
#   "gui"; skipped without it). Every test also carries its area's label, CARTLY_TEST_AREA,
#   which each fragment of tests/cmake sets (ctest -L sync).
function(cartly_gtest)
  cmake_parse_arguments(T "TSAN;GUI" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(CARTLY_TSAN AND NOT T_TSAN)
    return()
  endif()
  if(T_GUI AND NOT CARTLY_GUI)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  set(labels ${CARTLY_TEST_AREA} ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  list(REMOVE_DUPLICATES labels)
  # The environment reaches the test (and its discovery) through `env` in front
  # of the binary, ahead of any launcher the target already has: a list of
  # variables does not survive as one ctest property of discovered tests.
  if(T_ENV)
    get_target_property(launcher ${T_NAME} CROSSCOMPILING_EMULATOR)
    if(NOT launcher)
      set(launcher "")
    endif()
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "env;${T_ENV};${launcher}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Labels are set after discovery, by a script of our own that ctest reads
  # after the discovered list: passed through the discovery's PROPERTIES, a
  # list of labels would be split into separate properties and only the first
  # label would survive.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${label_script}
       "if(${T_NAME}_TESTS)\n"
       "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# cartly_bench(NAME n SOURCES f... [LIBS l...]): a Google Benchmark binary, built by `make bench`.
function(cartly_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  add_dependencies(benches ${B_NAME})
endfunction()
