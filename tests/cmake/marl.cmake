# marl, the embedded document store: documents and queries, collection files,
# crash safety and concurrent use.
set(MARL_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
cartly_gtest(NAME marl_document_test SOURCES ${MARL_TEST_DIR}/marl_document_test.cpp
             LIBS marl)
cartly_gtest(NAME marl_storage_test SOURCES ${MARL_TEST_DIR}/marl_storage_test.cpp
             LIBS marl)
cartly_gtest(NAME marl_crash_test SOURCES ${MARL_TEST_DIR}/marl_crash_test.cpp
             LIBS marl)
cartly_gtest(NAME marl_concurrency_test SOURCES ${MARL_TEST_DIR}/marl_concurrency_test.cpp
             LIBS marl TSAN)
foreach(t marl_storage_test marl_crash_test marl_concurrency_test)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../marl/src)
  endif()
endforeach()
