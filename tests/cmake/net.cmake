# The Mealie REST client, its token layer and the fake Mealie server. The fake
# server is compiled in directly so that these tests need no other test double.
set(CARTLY_NET_TEST_LIBS cartly_net cartly_lists PkgConfig::HTTPLIB)
cartly_gtest(NAME netclient_test
             SOURCES netclient_test.cpp fakes/fake_mealie.cpp
             LIBS ${CARTLY_NET_TEST_LIBS} LABELS net)
cartly_gtest(NAME netclient_stress_test
             SOURCES netclient_stress_test.cpp fakes/fake_mealie.cpp
             LIBS ${CARTLY_NET_TEST_LIBS} TSAN LABELS net)
foreach(t netclient_test netclient_stress_test)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fakes)
  endif()
endforeach()

# Certificate checking, against a TLS server with a self-signed certificate.
find_package(OpenSSL REQUIRED)
cartly_gtest(NAME netclient_tls_test SOURCES netclient_tls_test.cpp
             LIBS cartly_net cartly_lists PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto LABELS net)
