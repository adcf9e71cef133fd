# The Mealie REST client and its token layer, against the fake Mealie server.
set(NET_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
cartly_gtest(NAME mealie05_client_test SOURCES ${NET_TEST_DIR}/mealie05_client_test.cpp
             LIBS cartly_net cartly_fake_mealie cartly_test_support)
cartly_gtest(NAME mealie05_client_token_test SOURCES ${NET_TEST_DIR}/mealie05_client_token_test.cpp
             LIBS cartly_net cartly_fake_mealie cartly_test_support)
cartly_gtest(NAME mealie05_client_stress_test SOURCES ${NET_TEST_DIR}/mealie05_client_stress_test.cpp
             LIBS cartly_net cartly_fake_mealie TSAN)
# Certificate checking, against a TLS server with a self-signed certificate.
find_package(OpenSSL REQUIRED)
cartly_gtest(NAME mealie05_client_tls_test SOURCES ${NET_TEST_DIR}/mealie05_client_tls_test.cpp
             LIBS cartly_net PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto cartly_test_support)
# The current Mealie API: its wire forms, and the client against the fake in its v1 and v2 modes.
cartly_gtest(NAME mealie_api_test SOURCES ${NET_TEST_DIR}/mealie_api_test.cpp LIBS cartly_net)
# The fake Mealie server's current-Mealie modes.
cartly_gtest(NAME fake_mealie_modern_test SOURCES ${NET_TEST_DIR}/fake_mealie_modern_test.cpp
             LIBS cartly_fake_mealie)
cartly_gtest(NAME mealie_client_test SOURCES ${NET_TEST_DIR}/mealie_client_test.cpp
             LIBS cartly_net cartly_fake_mealie cartly_list_shorthand)
# Tokens of current Mealie: renewed before they run out (v3's refresh, else the
# password) from several threads at once, and a refused password sent once.
cartly_gtest(NAME mealie_token_test SOURCES ${NET_TEST_DIR}/mealie_token_test.cpp
             LIBS cartly_net cartly_fake_mealie TSAN)
cartly_gtest(NAME mealie_client_stress_test SOURCES ${NET_TEST_DIR}/mealie_client_stress_test.cpp
             LIBS cartly_net cartly_fake_mealie TSAN)
# Servers that answer what their protocol doesn't say: page walks cut short,
# lists the client can't take, a proxy's about page, answers echoing the password.
cartly_gtest(NAME hostile_server_test SOURCES ${NET_TEST_DIR}/hostile_server_test.cpp
             LIBS cartly_net cartly_fake_mealie cartly_test_support)
# The units, foods and labels: the client's call against the fake, and the cache file.
cartly_gtest(NAME catalog_test SOURCES ${NET_TEST_DIR}/catalog_test.cpp
             LIBS cartly_net cartly_fake_mealie cartly_test_support)
# What Mealie v3 changed, against the fake's v3 mode (and v1, v2 beside it):
# typed items read as typed, merges across units, a refused poll filter.
cartly_gtest(NAME mealie_v3_test SOURCES ${NET_TEST_DIR}/mealie_v3_test.cpp
             LIBS cartly_net cartly_fake_mealie cartly_test_support)
# The light poll: the client's filtered read, the store's part and their races.
cartly_gtest(NAME live_poll_test SOURCES ${NET_TEST_DIR}/live_poll_test.cpp
             LIBS cartly_net cartly_fake_mealie TSAN)
