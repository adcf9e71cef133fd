# marl, the embedded document store: documents and the JSON codec, criteria and
# queries, collection files and changes to them, crash safety and concurrent
# use. The tests see marl through its public headers only.
set(MARL_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
cartly_gtest(NAME marl_document_test SOURCES ${MARL_TEST_DIR}/marl_document_test.cpp
             LIBS marl)
cartly_gtest(NAME marl_query_test SOURCES ${MARL_TEST_DIR}/marl_query_test.cpp
             LIBS marl cartly_test_support)
cartly_gtest(NAME marl_storage_test SOURCES ${MARL_TEST_DIR}/marl_storage_test.cpp
             LIBS marl cartly_test_support)
cartly_gtest(NAME marl_changes_test SOURCES ${MARL_TEST_DIR}/marl_changes_test.cpp
             LIBS marl cartly_test_support)
cartly_gtest(NAME marl_crash_test SOURCES ${MARL_TEST_DIR}/marl_crash_test.cpp
             LIBS marl cartly_test_support)
cartly_gtest(NAME marl_concurrency_test SOURCES ${MARL_TEST_DIR}/marl_concurrency_test.cpp
             LIBS marl cartly_test_support TSAN)
# What is forced to stable storage, and Replace under failing calls.
cartly_gtest(NAME marl_durability_test SOURCES ${MARL_TEST_DIR}/marl_durability_test.cpp
             LIBS marl cartly_fault_fs cartly_test_support)
