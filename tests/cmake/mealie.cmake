# Against real Mealie servers (tests/real_mealie): the command line, the
# window's flow through its session, and sign-in, each case run once against
# every server below. Each server is a ctest fixture: started once per run
# (first, since its start is the slowest step), shared by its cases one at a
# time (they count the server's requests), and stopped at the end, also after
# a failure. Where the servers can't run here, the set-up says why and every
# case reports itself skipped.
if(CARTLY_TSAN)
  return()
endif()
find_package(OpenSSL REQUIRED)
set(REAL_MEALIE_DIR ${CMAKE_CURRENT_LIST_DIR}/../real_mealie)
set(REAL_MEALIE_STATE_DIR ${CMAKE_BINARY_DIR}/real-mealie)

add_executable(real_mealie_test
  ${REAL_MEALIE_DIR}/real_mealie.cpp
  ${REAL_MEALIE_DIR}/main.cpp
  ${REAL_MEALIE_DIR}/cli_test.cpp
  ${REAL_MEALIE_DIR}/session_test.cpp
  ${REAL_MEALIE_DIR}/live_poll_test.cpp)
target_include_directories(real_mealie_test PRIVATE ${REAL_MEALIE_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(real_mealie_test PRIVATE cartly_net cartly_session cartly_app_storage
                      cartly_test_support cartly_fake_client cartly_list_shorthand cartly_signed_in
                      PkgConfig::HTTPLIB OpenSSL::Crypto GTest::gtest GTest::gmock Threads::Threads)
target_compile_definitions(real_mealie_test PRIVATE CARTLY_BINARY="$<TARGET_FILE:cartly>")
add_dependencies(real_mealie_test cartly)

# name  version  reports "develop"
set(REAL_MEALIE_SERVERS
    "v2 v2.0.0 0"
    "v1 v1.12.0 0"
    "v1develop v1.12.0 1")
foreach(entry ${REAL_MEALIE_SERVERS})
  separate_arguments(entry)
  list(GET entry 0 name)
  list(GET entry 1 version)
  list(GET entry 2 develop)
  set(state ${REAL_MEALIE_STATE_DIR}/${name}.env)
  add_test(NAME mealie_${name}_start
           COMMAND bash ${REAL_MEALIE_DIR}/server.sh start ${version} ${develop} ${state})
  add_test(NAME mealie_${name}_stop COMMAND bash ${REAL_MEALIE_DIR}/server.sh stop ${state})
  # The first start builds the server's chroot: 4-5 minutes.
  set_tests_properties(mealie_${name}_start PROPERTIES FIXTURES_SETUP mealie_${name}
                       LABELS mealie TIMEOUT 1200 COST 100000 RESOURCE_LOCK real_mealie_start)
  set_tests_properties(mealie_${name}_stop PROPERTIES FIXTURES_CLEANUP mealie_${name}
                       LABELS mealie TIMEOUT 60)
  gtest_discover_tests(real_mealie_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_PREFIX "mealie_${name}."
                       TEST_LIST real_mealie_${name}_tests
                       PROPERTIES LABELS mealie TIMEOUT 300 SKIP_RETURN_CODE 77
                                  FIXTURES_REQUIRED mealie_${name} RESOURCE_LOCK mealie_${name}
                                  ENVIRONMENT CARTLY_REAL_MEALIE=${state})
endforeach()
